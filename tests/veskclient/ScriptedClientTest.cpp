// The client library as the component uses it (activation by runtime class
// name, send, replies on the library's thread), driven by the scripted
// service.
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "ClientHarness.h"
#include "veskclient/testing/ScriptedService.h"
#include "veskclient/wire/Messages.h"

namespace VeskClientTests {
namespace {

using Vesk::Testing::FailureStyle;
using Vesk::Testing::ScriptedCall;
using Vesk::Testing::ScriptedReply;
using Vesk::Testing::ScriptedService;

// Injected across the tests and only compared for equality, never interpreted.
constexpr platform::HResult kSomeFailure = platform::MakeHResult(0x80070005);

// Each test gets the service from UseScriptedService before its body runs, and its clients connect
// to that one.
class ScriptedClientTest : public ::testing::Test {
 protected:
  std::shared_ptr<ScriptedService> m_service = Vesk::Testing::UseScriptedService();
};

// Waits for an operation and returns the HRESULT it failed with (S_OK if none).
template <class T>
platform::HResult FailureOf(const Ref<platform::IAsyncOperation<T>>& op) {
  // Only a failure raised while awaiting is caught here; the operation already exists when this is
  // called.
  try {
    platform::Await(op);
    return platform::hresult::kOk;
  } catch (const platform::HResultError& error) {
    return error.Code();
  }
}

// Wraps the whole call, so a throw from the method itself, before any operation exists, is caught
// as well as one from awaiting.
template <class F>
platform::HResult FailureOfCall(F call) {
  try {
    call();
    return platform::hresult::kOk;
  } catch (const platform::HResultError& error) {
    return error.Code();
  }
}

// By runtime class name, a new message starts with zero status and ids and an empty, non-null
// payload; the client class cannot be made directly; an unknown name fails at the factory lookup.
TEST_F(ScriptedClientTest, ClassesAreFoundByName) {
  auto message = platform::As<IVeskMessage>(platform::GetActivationFactory(kVeskMessageClass)->ActivateInstance());
  EXPECT_EQ(message->GetRuntimeClassName(), platform::String(kVeskMessageClass));
  EXPECT_EQ(message->Status(), 0);
  EXPECT_EQ(message->MessageId(), 0);
  EXPECT_EQ(message->RequestId(), 0);
  ASSERT_NE(message->Payload(), nullptr);
  EXPECT_EQ(message->Payload()->Size(), 0u);

  auto clientFactory = platform::GetActivationFactory(kVeskServiceClientClass);
  // The client class's factory cannot make an instance, so FromServiceAsync is the way to get a
  // client.
  EXPECT_EQ(FailureOfCall([&] { clientFactory->ActivateInstance(); }), platform::hresult::kNotImplemented);
  EXPECT_EQ(FailureOfCall([] { platform::GetActivationFactory(u"Orvel.Internal.VeskClient.Nothing"); }),
            platform::hresult::kClassNotRegistered);
}

// Connecting yields a client while the service is present and null, not an error, when it is
// absent; dropping the last reference ends the client.
TEST_F(ScriptedClientTest, FromServiceAsyncConnectsOrYieldsNull) {
  Ref<IVeskServiceClient> client = platform::Await(Statics()->FromServiceAsync(1, 0x1234, 0xABCD));
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->GetRuntimeClassName(), platform::String(kVeskServiceClientClass));
  EXPECT_EQ(m_service->LiveClientCount(), 1u);

  m_service->SetServicePresent(false);
  // This attempt without the service is still recorded, hence two connect requests.
  EXPECT_EQ(Connect(), nullptr);

  auto requests = m_service->ConnectRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].service, 1);
  EXPECT_EQ(requests[0].vendorId, 0x1234);
  EXPECT_EQ(requests[0].productId, 0xABCD);

  // Releasing the only reference ends the client, which the service sees as a live count of zero.
  client = nullptr;
  EXPECT_EQ(m_service->LiveClientCount(), 0u);
}

// A reply carries the request id of the message it answers, and its handler runs on a thread of
// the library, not the sender's.
TEST_F(ScriptedClientTest, ReplyArrivesOnTheLibraryThreadWithItsRequestId) {
  m_service->SetReply(3, ScriptedReply{0, {0x06, 0x04, 0x00, 0x00, 'v', 0x00}});
  Ref<IVeskServiceClient> client = Connect();
  // Subscribing before activating and sending means no reply can arrive unseen.
  Inbox inbox(client);
  platform::Await(client->ActivateAsync());

  Ref<IVeskMessage> message = NewMessage(3, 7);
  // The send completing says nothing about the reply; WaitForReply blocks until a chunk whose
  // status is not more-data arrives.
  EXPECT_TRUE(platform::Await(client->SendMessageAsync(message)));
  std::vector<Received> chunks = inbox.WaitForReply(7);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].messageId, 3);
  EXPECT_EQ(chunks[0].status, 0);
  EXPECT_EQ(chunks[0].payload, (std::vector<uint8_t>{0x06, 0x04, 0x00, 0x00, 'v', 0x00}));
  EXPECT_NE(chunks[0].thread, std::this_thread::get_id());

  // Every delivery of one client comes on the same thread.
  EXPECT_TRUE(platform::Await(client->SendMessageAsync(NewMessage(3, 8))));
  EXPECT_EQ(inbox.WaitForReply(8).at(0).thread, chunks[0].thread);
}

// The message is copied at send time, so changing the message or its payload vector afterwards
// does not alter what the service recorded; a null payload is recorded as empty.
TEST_F(ScriptedClientTest, SentMessagesAreCopiedAtSend) {
  Ref<IVeskServiceClient> client = Connect();
  Ref<IVeskMessage> message = NewMessage(1002, 41, {1, 2, 3, 4, 5, 6, 7, 8});
  platform::Await(client->SendMessageAsync(message));
  // The sender reuses its message and its payload vector.
  message->MessageId(9);
  // Writes into the same vector that was sent; the recorded bytes still begin with 1.
  message->Payload()->SetAt(0, 0xFF);
  Ref<IVeskMessage> noPayload = NewMessage(2001, 42);
  noPayload->Payload(nullptr);
  platform::Await(client->SendMessageAsync(noPayload));

  auto sent = m_service->Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].messageId, 1002);
  EXPECT_EQ(sent[0].requestId, 41);
  EXPECT_EQ(sent[0].payload, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(sent[1].messageId, 2001);
  EXPECT_TRUE(sent[1].payload.empty());
}

TEST_F(ScriptedClientTest, ChunksArriveInOrderWithMoreDataOnAllButTheLast) {
  // chunkSizes is what the reply is scripted with; expectedSizes is what must arrive. No sizes
  // gives one chunk of all 15 bytes, and zero-size chunks still arrive, empty but not null.
  struct Case {
    std::vector<size_t> chunkSizes;
    std::vector<size_t> expectedSizes;
  } cases[] = {
      {{}, {15}},
      {{10, 0, 5}, {10, 0, 5}},
      {{1, 1, 1, 12}, {1, 1, 1, 12}},
      {{15, 0}, {15, 0}},
  };
  std::vector<uint8_t> payload(15);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i + 1);
  Ref<IVeskServiceClient> client = Connect();
  Inbox inbox(client);

  // A new request id per case, 101 to 104, so one case's WaitForReply cannot pick up chunks of an
  // earlier case.
  uint16_t requestId = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "chunks: " << c.expectedSizes.size());
    // A final status other than 0 or kMoreData lets the check tell the last chunk apart from the
    // ones before it.
    m_service->SetReply(1003, ScriptedReply{platform::MakeHResult(0x800703EB), payload, c.chunkSizes});
    platform::Await(client->SendMessageAsync(NewMessage(1003, ++requestId)));
    std::vector<Received> chunks = inbox.WaitForReply(requestId);
    ASSERT_EQ(chunks.size(), c.expectedSizes.size());
    for (size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].payload.size(), c.expectedSizes[i]);
      EXPECT_FALSE(chunks[i].payloadWasNull);
      EXPECT_EQ(chunks[i].messageId, 1003);
      // For sizes {10, 0, 5}: chunks 0 and 1 carry kMoreData, chunk 2 the scripted status.
      EXPECT_EQ(chunks[i].status, i + 1 < chunks.size() ? kMoreData : platform::MakeHResult(0x800703EB));
    }
    EXPECT_EQ(Join(chunks).payload, payload);
  }
}

// Sizes 1 + 1 cover two of the three bytes, so SetReply throws instead of accepting the script.
TEST_F(ScriptedClientTest, ChunkSizesMustAddUpToThePayload) {
  EXPECT_THROW(m_service->SetReply(3, ScriptedReply{0, {1, 2, 3}, {1, 1}}), platform::HResultError);
}

// For one message id, a queued reply is used once and first, then the standing reply for every
// later request; an id with neither gets kUnscriptedStatus.
TEST_F(ScriptedClientTest, QueuedRepliesComeFirstThenTheStandingOneThenTheDefault) {
  m_service->SetReply(4, ScriptedReply{platform::MakeHResult(0x8007013C)});
  m_service->QueueReply(4, ScriptedReply{0});
  Ref<IVeskServiceClient> client = Connect();
  Inbox inbox(client);
  for (uint16_t id = 1; id <= 3; ++id) platform::Await(client->SendMessageAsync(NewMessage(4, id)));
  // Message id 5 has no script; its request id 4 keeps its reply apart from the three for message
  // id 4.
  platform::Await(client->SendMessageAsync(NewMessage(5, 4)));

  EXPECT_EQ(inbox.WaitForReply(1).back().status, 0);
  EXPECT_EQ(inbox.WaitForReply(2).back().status, platform::MakeHResult(0x8007013C));
  EXPECT_EQ(inbox.WaitForReply(3).back().status, platform::MakeHResult(0x8007013C));
  EXPECT_EQ(inbox.WaitForReply(4).back().status, ScriptedService::kUnscriptedStatus);
}

// The reply comes 20 ms late, well inside the ten seconds that WaitForReply allows.
TEST_F(ScriptedClientTest, DelayedReplyStillArrives) {
  ScriptedReply reply{0, {9}};
  reply.delay = std::chrono::milliseconds(20);
  m_service->SetReply(6, reply);
  Ref<IVeskServiceClient> client = Connect();
  Inbox inbox(client);
  platform::Await(client->SendMessageAsync(NewMessage(6, 1)));
  EXPECT_EQ(inbox.WaitForReply(1).at(0).payload, std::vector<uint8_t>{9});
}

// NoReply records the send and answers nothing; the test answers from its own thread with Deliver,
// and the handler still runs on the library's thread.
TEST_F(ScriptedClientTest, HeldRequestIsAnsweredByTheTestFromAnotherThread) {
  m_service->SetReply(2003, Vesk::Testing::NoReply());
  Ref<IVeskServiceClient> client = Connect();
  Inbox inbox(client);
  platform::Await(client->SendMessageAsync(NewMessage(2003, 77)));
  ASSERT_TRUE(m_service->WaitForSent(1));
  // The request id is read back from what the service recorded.
  uint16_t requestId = m_service->Sent().at(0).requestId;

  std::thread other([&] {
    m_service->Deliver(2003, requestId, kMoreData, {1, 2});
    m_service->Deliver(2003, requestId, 0, {3});
  });
  other.join();
  std::vector<Received> chunks = inbox.WaitForReply(requestId);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(Join(chunks).payload, (std::vector<uint8_t>{1, 2, 3}));
  // Even the thread that called Deliver is not the one that runs the handler.
  EXPECT_NE(chunks[0].thread, other.get_id());
}

// The hook runs when the send is recorded, with SentCount already 1, and before the scripted
// reply, so its chunk {1} precedes the scripted {2} and the joined payload is {1, 2}.
TEST_F(ScriptedClientTest, OnSendHookRunsBeforeTheScriptedReply) {
  m_service->SetReply(1001, ScriptedReply{0, {2}});
  m_service->SetOnSend([this](const Vesk::Testing::SentMessage& sent) {
    EXPECT_EQ(m_service->SentCount(), 1u);
    m_service->Deliver(sent.messageId, sent.requestId, kMoreData, {1});
  });
  Ref<IVeskServiceClient> client = Connect();
  Inbox inbox(client);
  platform::Await(client->SendMessageAsync(NewMessage(1001, 5)));
  EXPECT_EQ(Join(inbox.WaitForReply(5)).payload, (std::vector<uint8_t>{1, 2}));
}

// Pushed messages carry request id 0 and any status, even a failure; an empty payload arrives as a
// non-null empty vector.
TEST_F(ScriptedClientTest, PushedMessagesCarryRequestIdZeroAndAnyStatus) {
  Ref<IVeskServiceClient> client = Connect();
  Inbox inbox(client);
  m_service->Push(16, 0, std::vector<uint8_t>(24, 7));
  m_service->Push(17, platform::hresult::kFail, {});
  m_service->Drain();
  // Drain returned: both were handed to the handler already.
  std::vector<Received> messages = inbox.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].messageId, 16);
  EXPECT_EQ(messages[0].requestId, 0);
  EXPECT_EQ(messages[0].payload.size(), 24u);
  EXPECT_EQ(messages[1].messageId, 17);
  EXPECT_EQ(messages[1].status, platform::hresult::kFail);
  EXPECT_FALSE(messages[1].payloadWasNull);
}

// Messages handed to the library by several threads at once: none is lost,
// each thread's arrive in the order it handed them over, and a drain waits
// for all of them.
TEST_F(ScriptedClientTest, MessagesFromManyThreadsArriveInEachThreadsOrder) {
  Ref<IVeskServiceClient> client = Connect();
  Inbox inbox(client);
  constexpr int kSenders = 8;
  constexpr int kEach = 2000;
  constexpr uint16_t kFirstMessageId = 100;
  // The latch holds every sender until all have started, so their Deliver calls overlap.
  std::latch start(kSenders);
  std::vector<std::thread> senders;
  for (int sender = 0; sender < kSenders; ++sender) {
    senders.emplace_back([&, sender] {
      start.arrive_and_wait();
      for (int i = 0; i < kEach; ++i) {
        // Each sender uses its own message id, 100 + sender, and numbers its messages 0 to 1999 in
        // the request id, so each sender's order can be read back.
        m_service->Deliver(static_cast<uint16_t>(kFirstMessageId + sender), static_cast<uint16_t>(i), 0, {});
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  m_service->Drain();
  std::vector<Received> messages = inbox.Messages();
  ASSERT_EQ(messages.size(), size_t{kSenders * kEach});
  // next[s] is the request id expected next from sender s; a lost or reordered message of that
  // sender fails the check.
  std::vector<int> next(kSenders, 0);
  for (const Received& message : messages) {
    const int sender = message.messageId - kFirstMessageId;
    ASSERT_EQ(message.requestId, next[sender]) << "sender " << sender;
    ++next[sender];
  }
}

// A throw from one handler call lands in the service's HandlerFailures, and the client keeps
// delivering: the second push still reaches the handler.
TEST_F(ScriptedClientTest, HandlerFailureGoesBackToTheLibraryAndDeliveryGoesOn) {
  Ref<IVeskServiceClient> client = Connect();
  auto calls = std::make_shared<std::atomic<int>>(0);
  client->MessageReceived([calls](const Ref<IVeskServiceClient>& sender, const Ref<IVeskMessageEventArgs>&) {
    EXPECT_NE(sender, nullptr);
    // Only the first call throws, so exactly one failure is recorded.
    if (calls->fetch_add(1) == 0) platform::Throw(kSomeFailure);
  });
  m_service->Push(16, 0, {});
  m_service->Push(16, 0, {});
  m_service->Drain();
  EXPECT_EQ(calls->load(), 2);
  EXPECT_EQ(m_service->HandlerFailures(), std::vector<platform::HResult>{kSomeFailure});
}

// Drain after the first push makes sure that delivery happened before the handler is removed; the
// push after the removal calls nothing.
TEST_F(ScriptedClientTest, RemovedHandlerIsNotCalled) {
  Ref<IVeskServiceClient> client = Connect();
  auto calls = std::make_shared<std::atomic<int>>(0);
  auto token = client->MessageReceived(
      [calls](const Ref<IVeskServiceClient>&, const Ref<IVeskMessageEventArgs>&) { calls->fetch_add(1); });
  m_service->Push(16, 0, {});
  m_service->Drain();
  client->MessageReceived(token);
  m_service->Push(16, 0, {});
  m_service->Drain();
  EXPECT_EQ(calls->load(), 1);
}

// IsActive follows activation and deactivation, and the service counts each, including a second
// activation after deactivating.
TEST_F(ScriptedClientTest, ActivationStateAndCounts) {
  Ref<IVeskServiceClient> client = Connect();
  EXPECT_FALSE(client->IsActive());
  EXPECT_TRUE(platform::Await(client->ActivateAsync()));
  EXPECT_TRUE(client->IsActive());
  EXPECT_TRUE(m_service->IsActive());
  EXPECT_TRUE(platform::Await(client->DeactivateAsync()));
  EXPECT_FALSE(client->IsActive());
  platform::Await(client->ActivateAsync());
  EXPECT_EQ(m_service->ActivationCount(), 2);
  EXPECT_EQ(m_service->DeactivationCount(), 1);
}

// The logging switch belongs to the service; a non-ASCII line passed as UTF-8 is recorded with the
// same bytes.
TEST_F(ScriptedClientTest, LoggingSwitchAndLines) {
  EXPECT_FALSE(Statics()->IsLoggingEnabled());
  m_service->SetLoggingEnabled(true);
  EXPECT_TRUE(Statics()->IsLoggingEnabled());
  Statics()->Log(u"[VeskServiceClientHelper::ActivateAsync] ");
  Statics()->Log(platform::String::FromUtf8("second \xC3\xA9"));
  EXPECT_EQ(m_service->LoggedLines(),
            (std::vector<std::string>{"[VeskServiceClientHelper::ActivateAsync] ", "second \xC3\xA9"}));
  // Clearing empties the record without touching the switch.
  m_service->ClearLoggedLines();
  EXPECT_TRUE(m_service->LoggedLines().empty());
}

// The statics remember the service per thread; a service installed later
// takes the switch and the lines of a thread that already wrote to the first.
TEST_F(ScriptedClientTest, ServiceInstalledLaterTakesTheLinesOfEveryThread) {
  m_service->SetLoggingEnabled(true);
  auto writeFromAnotherThread = [](const char16_t* line) { std::thread([line] { Statics()->Log(line); }).join(); };
  Statics()->Log(u"first");
  writeFromAnotherThread(u"first, other thread");
  // A new service starts with logging off, whatever the first one's switch was.
  std::shared_ptr<ScriptedService> second = Vesk::Testing::UseScriptedService();
  EXPECT_FALSE(Statics()->IsLoggingEnabled());
  second->SetLoggingEnabled(true);
  Statics()->Log(u"second");
  // Lines written before the second service was installed, from either thread, stay with the
  // first.
  EXPECT_EQ(m_service->LoggedLines(), (std::vector<std::string>{"first", "first, other thread"}));
  EXPECT_EQ(second->LoggedLines(), std::vector<std::string>{"second"});
}

// Every call that a test can make fail, in both styles where the call is
// asynchronous; a failed call changes nothing, and `times` limits the failures.
TEST_F(ScriptedClientTest, InjectedFailures) {
  Ref<IVeskServiceClient> client = Connect();
  struct Case {
    ScriptedCall call;
    bool asynchronous;
    std::function<platform::HResult()> invoke;
  } cases[] = {
      {ScriptedCall::IsLoggingEnabled, false, [] { return FailureOfCall([] { Statics()->IsLoggingEnabled(); }); }},
      {ScriptedCall::Log, false, [] { return FailureOfCall([] { Statics()->Log(u"x"); }); }},
      {ScriptedCall::IsActive, false, [&] { return FailureOfCall([&] { client->IsActive(); }); }},
      {ScriptedCall::Activate, true, [&] { return FailureOfCall([&] { platform::Await(client->ActivateAsync()); }); }},
      {ScriptedCall::Deactivate, true,
       [&] { return FailureOfCall([&] { platform::Await(client->DeactivateAsync()); }); }},
      {ScriptedCall::Send, true,
       [&] { return FailureOfCall([&] { platform::Await(client->SendMessageAsync(NewMessage(3, 1))); }); }},
      {ScriptedCall::FromService, true, [] { return FailureOfCall([] { Connect(); }); }},
  };
  for (const Case& c : cases) {
    // The trace shows the call's enum value, to identify the failing case.
    SCOPED_TRACE(static_cast<int>(c.call));
    // Without a count the failure persists: both calls fail until ClearFailure.
    m_service->InjectFailure(c.call, kSomeFailure);
    EXPECT_EQ(c.invoke(), kSomeFailure);
    EXPECT_EQ(c.invoke(), kSomeFailure);
    m_service->ClearFailure(c.call);
    EXPECT_EQ(c.invoke(), platform::hresult::kOk);

    // With Throw style and a count of 1, only the next call fails and the one after it succeeds.
    m_service->InjectFailure(c.call, kSomeFailure, FailureStyle::Throw, 1);
    EXPECT_EQ(c.invoke(), kSomeFailure);
    EXPECT_EQ(c.invoke(), platform::hresult::kOk);
  }
  // Each call succeeds twice, once after ClearFailure and once after the single failure, so two
  // sends are recorded.
  EXPECT_EQ(m_service->SentCount(), 2u);       // the two sends that did not fail
  EXPECT_EQ(m_service->ActivationCount(), 2);  // likewise
  // The same two successes give two logged lines, whichever thread logs them.
  EXPECT_EQ(m_service->LoggedLines().size(), 2u);
}

// With ErrorCompletion the call returns an operation that then completes in error; the failed
// calls leave the client inactive and nothing sent.
TEST_F(ScriptedClientTest, AsynchronousCallsCanFailThroughTheirOperation) {
  Ref<IVeskServiceClient> client = Connect();
  m_service->InjectFailure(ScriptedCall::Activate, kSomeFailure, FailureStyle::ErrorCompletion);
  m_service->InjectFailure(ScriptedCall::Deactivate, kSomeFailure, FailureStyle::ErrorCompletion);
  m_service->InjectFailure(ScriptedCall::Send, kSomeFailure, FailureStyle::ErrorCompletion);
  m_service->InjectFailure(ScriptedCall::FromService, kSomeFailure, FailureStyle::ErrorCompletion);

  // Holding the operation before waiting shows that the call itself returned without throwing.
  Ref<platform::IAsyncOperation<bool>> activate = client->ActivateAsync();  // returns, then fails
  EXPECT_EQ(FailureOf(activate), kSomeFailure);
  EXPECT_EQ(FailureOf(client->DeactivateAsync()), kSomeFailure);
  EXPECT_EQ(FailureOf(client->SendMessageAsync(NewMessage(3, 1))), kSomeFailure);
  EXPECT_EQ(FailureOf(Statics()->FromServiceAsync(1, 0, 0)), kSomeFailure);
  EXPECT_FALSE(m_service->IsActive());
  EXPECT_EQ(m_service->SentCount(), 0u);
}

// The last reference dropped inside a handler: the client ends on its own
// delivery thread without deadlock, and later deliveries touch nothing.
TEST_F(ScriptedClientTest, ClientReleasedByItsOwnHandler) {
  // The handler holds the holder, not the client, so it can drop the last client reference itself.
  struct Holder {
    Ref<IVeskServiceClient> client;
  };
  auto holder = std::make_shared<Holder>();
  holder->client = Connect();
  auto gone = std::make_shared<std::latch>(1);
  // Counts down when the last copy of the handler dies with the client.
  std::shared_ptr<void> onHandlerGone(nullptr, [gone](void*) { gone->count_down(); });
  holder->client->MessageReceived(
      [holder, onHandlerGone](const Ref<IVeskServiceClient>&, const Ref<IVeskMessageEventArgs>&) {
        holder->client = nullptr;
      });
  // Dropping the test's copy leaves the handler's copies as the only owners.
  onHandlerGone = nullptr;
  m_service->Push(16, 0, {});
  // Waits until the client, released from inside its own handler on the delivery thread, has
  // destroyed that handler.
  gone->wait();
  // A push after the client is gone reaches no client, and Drain returning shows delivery did not
  // hang.
  m_service->Push(16, 0, {});
  m_service->Drain();
}

// The first delivery blocks in the handler while four more wait in the queue, and the test drops
// its reference in the meantime.
TEST_F(ScriptedClientTest, ClientReleasedWhileMessagesAreQueued) {
  Ref<IVeskServiceClient> client = Connect();
  std::latch inHandler(1);
  std::latch release(1);
  auto calls = std::make_shared<std::atomic<int>>(0);
  client->MessageReceived([&, calls](const Ref<IVeskServiceClient>&, const Ref<IVeskMessageEventArgs>&) {
    if (calls->fetch_add(1) == 0) {
      inHandler.count_down();
      release.wait();
    }
  });
  for (int i = 0; i < 5; ++i) m_service->Push(16, 0, {});
  inHandler.wait();
  // Releasing from another thread lets the blocked delivery resume while the test thread drops its
  // reference, in either order.
  std::thread releaser([&] { release.count_down(); });
  client = nullptr;  // the delivery in progress still holds the client
  releaser.join();
  m_service->Drain();
  // At least one call, since the queued messages may or may not be delivered after the client is
  // released.
  EXPECT_GE(calls->load(), 1);
}

// CanUnloadModule reports S_FALSE while a client lives and S_OK once the last one is released.
TEST_F(ScriptedClientTest, ModuleIsBusyWhileItsObjectsLive) {
  Ref<IVeskServiceClient> client = Connect();
  EXPECT_EQ(platform::CanUnloadModule("Orvel.Internal.VeskClient"), platform::hresult::kFalse);
  client = nullptr;
  EXPECT_EQ(platform::CanUnloadModule("Orvel.Internal.VeskClient"), platform::hresult::kOk);
}

}  // namespace
}  // namespace VeskClientTests

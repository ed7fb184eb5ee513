// Everything an app needs to use Orvel.Kinet: activate its classes by runtime
// class name through platform::GetActivationFactory and use these
// interfaces. Apps never link against the component.
#pragma once

#include "orvel/kinet/Capabilities.h"
#include "orvel/kinet/Enums.h"
#include "orvel/kinet/Monitors.h"
#include "orvel/kinet/Records.h"

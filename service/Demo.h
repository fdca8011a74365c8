#pragma once

#include "Service.h"

namespace Vorla::Service {

// Addresses of the demo people.
inline const char* const kDemoOwner = "ann@vorla.test";
inline const char* const kDemoMember = "ben@vorla.test";
inline const char* const kDemoUnverified = "cara@vorla.test";

// A list owner with a varied list, a member, finished items and a few messages.
void LoadDemo(TLocalService& service, const std::string& password);

} // namespace Vorla::Service

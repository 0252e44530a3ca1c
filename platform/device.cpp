#include "platform/device.h"

#include "platform/headless.h"

namespace platform {

namespace {

// Stands in when no terminal is attached: shows nothing, delivers no input, has no mouse.
HeadlessDevice& SilentDevice() {
  static HeadlessDevice device = [] {
    HeadlessDevice silent;
    silent.SetMousePresent(false);
    return silent;
  }();
  return device;
}

Device* gAttached = nullptr;

}  // namespace

Device& CurrentDevice() { return gAttached != nullptr ? *gAttached : SilentDevice(); }

void AttachDevice(Device* device) { gAttached = device; }

}  // namespace platform

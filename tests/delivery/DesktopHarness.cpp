#include "DesktopHarness.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>

namespace murmurly::test {

struct UserKeyboard::Impl {
    Display* display = nullptr;
    XDevice* device = nullptr;
};

UserKeyboard::UserKeyboard() : impl_(std::make_unique<Impl>()) {
    impl_->display = XOpenDisplay(nullptr);
    if (!impl_->display) return;
    int count = 0;
    XDeviceInfo* devices = XListInputDevices(impl_->display, &count);
    for (int i = 0; i < count; ++i) {
        if (std::string(devices[i].name) == "Xvfb keyboard") impl_->device = XOpenDevice(impl_->display, devices[i].id);
    }
    if (devices) XFreeDeviceList(devices);
}

UserKeyboard::~UserKeyboard() {
    if (impl_->device) XCloseDevice(impl_->display, impl_->device);
    if (impl_->display) XCloseDisplay(impl_->display);
}

bool UserKeyboard::available() const { return impl_->device != nullptr; }

void UserKeyboard::key(const std::string& keysym, bool down) {
    if (!impl_->device) return;
    const KeyCode code = XKeysymToKeycode(impl_->display, XStringToKeysym(keysym.c_str()));
    XTestFakeDeviceKeyEvent(impl_->display, impl_->device, code, down ? True : False, nullptr, 0, CurrentTime);
    XSync(impl_->display, False);
}

}  // namespace murmurly::test

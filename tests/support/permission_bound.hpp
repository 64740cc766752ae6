#pragma once

// While alive, the calling thread is bound by file permissions even when it runs as root (as CI
// and containers often do): the capabilities that let root write into any folder are dropped
// from the thread's effective set and put back afterwards. Capabilities are per thread, so the
// code under test must do its file work on the thread that holds the guard.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class PermissionBound {
  public:
    PermissionBound() {
        if (!read(saved_)) {
            return;
        }
        __user_cap_data_struct bound[_LINUX_CAPABILITY_U32S_3] = {saved_[0], saved_[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
            bound[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
        }
        active_ = write(bound);
    }
    ~PermissionBound() {
        if (active_) {
            write(saved_);
        }
    }
    PermissionBound(const PermissionBound&) = delete;
    PermissionBound& operator=(const PermissionBound&) = delete;

    // Whether permissions bind this thread now: true for any ordinary user, and for root once
    // its override capabilities were dropped.
    bool binding() const { return active_ || ::geteuid() != 0; }

  private:
    static bool read(__user_cap_data_struct (&data)[_LINUX_CAPABILITY_U32S_3]) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capget, &header, data) == 0;
    }
    static bool write(__user_cap_data_struct (&data)[_LINUX_CAPABILITY_U32S_3]) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    __user_cap_data_struct saved_[_LINUX_CAPABILITY_U32S_3] = {};
    bool active_ = false;
};

// StoreNotice: the message of a change that could not be kept, on stderr and for the screen.
#include "tournament/StoreNotice.h"

#include "base/Log.h"

namespace StoreNotice {
namespace {

WString pending;

// The reason in the few words that fit one line of the screen's font.
const char16_t* ShortReason(Registry::Result result) {
    switch (result) {
        case Registry::kDiskFull:
            return u"disk full";
        case Registry::kBusy:
            return u"file locked";
        case Registry::kAccessDenied:
            return u"file read-only";
        default:
            return u"write error";
    }
}

}  // namespace

void Report(const char* what, Registry::Result result) {
    if (result == Registry::kOk) return;
    LogMessage(LogLevel::kWarning, "%s could not be kept (%s); what was stored before is unchanged", what,
               Registry::DescribeResult(result));
    pending = WString(u"Not saved: ") + ShortReason(result);
}

WString Take() {
    WString line = pending;
    pending = WString();
    return line;
}

void Reset() {
    pending = WString();
}

}  // namespace StoreNotice

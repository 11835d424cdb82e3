// The one hub through which the core reaches the user interface, and the translation of
// message texts through it. Each signal guards its own handler list, so any thread may connect,
// disconnect or raise; handlers run in the raising thread, under no lock of the hub.
#pragma once

#include "util/clientversion.h"
#include "util/uint256.h"

#include <boost/signals2/last_value.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <string>

// The status passed with change notices.
enum ChangeType
{
    CT_NEW = 0,
    CT_UPDATED = 1,
    CT_DELETED = 2,
};

class CClientUISignals
{
public:
    // The style word of a message box.
    enum MessageBoxStyle : uint32_t
    {
        IconWarning = 0x00000001,
        IconError = 0x00000002,  // neither icon bit: information
        ButtonOk = 0x00000400,
        // The GUI toolkit's standard buttons: Ok, Yes, No, Abort, Retry, Ignore, Close, Cancel,
        // Discard, Help, Apply, Reset.
        ButtonMask = 0x07FD4400,
        // The raising thread waits until the user has answered.
        Modal = 0x10000000,
        StyleInformation = ButtonOk,
        StyleWarning = IconWarning | ButtonOk | Modal,
        StyleError = IconError | ButtonOk | Modal,
    };

    // Message, caption, style; the core raises it with StyleWarning and StyleError only.
    boost::signals2::signal<void(const std::string& message, const std::string& caption,
                                 uint32_t style)>
        NotifyMessageBox;

    // Fee, caption; the last handler's answer. With no handler connected, raising it throws
    // boost::signals2::no_slots_error: there is no answer.
    boost::signals2::signal<bool(int64_t nFee, const std::string& caption),
                            boost::signals2::last_value<bool>>
        AskFee;

    // A start-up step's progress text.
    boost::signals2::signal<void(const std::string& message)> NotifyInitMessage;

    // The last handler's translation, or no value when nothing is connected.
    boost::signals2::signal<std::string(const char* psz)> TranslateText;

    // The number of connected peers changed.
    boost::signals2::signal<void(int nConnections)> NotifyConnectionCountChanged;

    // An alert was stored (CT_NEW) or removed (CT_DELETED).
    boost::signals2::signal<void(const uint256& hash, ChangeType status)> NotifyAlertChanged;

    // Title, percent.
    boost::signals2::signal<void(const std::string& title, int nProgress)> NotifyProgress;

    // The ban list changed.
    boost::signals2::signal<void()> NotifyBanListChanged;
};

using MessageBoxStyle = CClientUISignals::MessageBoxStyle;

// The process-wide hub, built before main runs and alive until the process exits.
extern CClientUISignals uiSignals;

// The translation of psz offered by the hub's handler, or psz itself when none answers.
[[nodiscard]] std::string TranslateString(const char* psz);

// The numbered events by which connections, clients and controls tell windows what happened.
#pragma once

#include <cstdint>

namespace corvid {

using WParam = std::uintptr_t;
using LParam = std::intptr_t;

enum Event : std::uint32_t {
    UM_TREE_CONTEXT = 0x501,
    UM_BUTTON_CLICKED = 0x502,
    UM_LAYOUT_INPUT = 0x503,
    UM_LAYOUT_TOOLBAR = 0x504,
    UM_LAYOUT_BUTTONS = 0x505,
    UM_IM_ARRIVED = 0x506,
    UM_STATUS_LINK_CLICK = 0x510,
    UM_OPEN_CONVERSATION = 0x511,
    UM_DIALOG_BUTTON = 0x512,
    UM_SHOW_NOTICE = 0x513,
    UM_OPEN_CHAT_ROOM = 0x514,
    UM_CHAT_MESSAGE = 0x515,
    UM_MSN_TRANSFER = 0x516,
    UM_MSN_SWITCHBOARD = 0x517,
    UM_PARTICIPANTS = 0x518,
    UM_TYPING = 0x519,
    UM_HOTMAIL_INBOX = 0x520,
    UM_NOTIFIER_CLICKED = 0x521,
    UM_NEW_MAIL = 0x522,
    UM_AIM_DISCONNECTED = 0x523,
    UM_MSN_DISCONNECTED = 0x524,
    UM_SWITCHBOARD_CLOSED = 0x525,
    UM_HOME_DISCONNECTED = 0x526,
    UM_MSN_INFO_BOX = 0x527,
    UM_EDIT_CONTEXT = 0x528,
    UM_TREE_DRAG_START = 0x529,
    UM_TREE_DROP = 0x530,
    UM_GROUP_DIALOG_CLOSED = 0x531,
    UM_CONTACT_STATE = 0x532,
    UM_BANNER_SIZE = 0x533,
    UM_BANNER_FETCHED = 0x534,
    UM_SECOND_INSTANCE = 0x535,

    // Our own: a protocol client that was signed off while one of its handlers was still
    // running asks the main window to release it once that handler has returned.
    UM_RELEASE_CLIENTS = 0x5F0,
    // A conversation's text that waited for its people went out or could not
    // (wParam: a pointer to a SendOutcome, valid while the handler runs).
    UM_SEND_RESULT = 0x5F3,
    // A service signed in again after a loss (wParam: its ServiceKind): what waited for it goes
    // out once the handler that signed it in has finished its own sign-in steps.
    UM_SERVICE_BACK = 0x5F5,
};

// Disconnect events carry one of these as wParam.
inline constexpr WParam kTellUser = 0;
inline constexpr WParam kQuiet = 1;

} // namespace corvid

#include "core/CTextTable.h"

#include "core/Text.h"
#include "format/FontDescription.h"

#include <utility>

namespace corvid {

namespace {

// Servers and web pages default to this machine; the branding points them elsewhere.
constexpr std::string_view kLocalHost = "127.0.0.1";
constexpr std::string_view kSiteAddress = "http://127.0.0.1:8080";

struct TextDefault {
    int slot;
    std::string_view text;
};

// Fixed wording of the text slots; server hosts and web addresses are added in the
// constructor.
constexpr TextDefault kTextDefaults[] = {
    {2, "2002"},
    {4, "9898"},
    {6, "1863"},
    {12, "FLOOD ERROR, PLEASE WAIT"},
    {13, "NON MATCHING ID"},
    {14, "THIS USER IS LOGGED IN SOMEWHERE ELSE"},
    {15, "WRONG USER/PASS COMBINATION"},
    {16, "USER DOES NOT EXIST"},
    {17, "USERNAME IS TAKEN"},
    {18, "BUDDY IS ALREADY ON YOUR LIST"},
    {19, "passwords don't match"},
    {20, "Invalid Email Address"},
    {21, "Missing Fields"},
    {22, "Username Taken, Choose Another"},
    {23, "Registration Could Not be Completed, Please Try again later"},
    {24, "Must Enter Buddy Name(s)"},
    {25, "Must Enter A ChatRoom Name"},
    {26, "Must Enter An Invite Message"},
    {27, "Invalid characters in registration infomation"},
    {28, "Registration successful, you may now log in"},
    {29, "Online"},
    {30, "Appear Offline"},
    {31, "Away"},
    {32, "Be Right Back"},
    {33, "Busy"},
    {34, "On The Phone"},
    {35, "Out To Lunch"},
    {36, "File"},
    {37, "Site Name Home"},
    {38, "Email Home"},
    {39, "My Status"},
    {40, "Cancel SignIn"},
    {41, "Sign In As..."},
    {42, "Sign In"},
    {43, "Sign Out"},
    {44, "Open"},
    {45, "Exit"},
    {46, "Actions"},
    {47, "Send An Instant Message"},
    {48, "Start Audio/Video Chat"},
    {49, "Join Aim Chatroom"},
    {50, "Go to Hotmail Inbox"},
    {51, "Tools"},
    {52, "Add Contact..."},
    {53, "Delete Contact..."},
    {54, "Block Contact..."},
    {55, "Always On Top"},
    {56, "Options"},
    {57, "Help"},
    {58, "Seek Help on the web"},
    {59, "About"},
    {60, "Send an Instant Message"},
    {61, "Send Email"},
    {62, "Start audio/video chat"},
    {63, "Block"},
    {64, "Delete Contact"},
    {65, "Create New Group"},
    {66, "Delete Group"},
    {67, "File"},
    {68, "Print"},
    {69, "Save As..."},
    {70, "Exit"},
    {71, "View"},
    {72, "Change Font"},
    {73, "Always On Top"},
    {74, "Edit"},
    {75, "Cut"},
    {76, "Copy"},
    {77, "Paste"},
    {78, "Select All"},
    {79, "Help"},
    {80, "Get Help on the Web"},
    {81, "About"},
    {82, "File"},
    {83, "Print"},
    {84, "Save As..."},
    {85, "Exit"},
    {86, "Options"},
    {87, "Change Font"},
    {88, "Invite Buddy"},
    {89, "Always On Top"},
    {90, "Edit"},
    {91, "Cut"},
    {92, "Copy"},
    {93, "Paste"},
    {94, "Select All"},
    {95, "Help"},
    {96, "Get Help on the Web"},
    {97, "About"},
    {98, "To"},
    {99, "Instant Messenger"},
    {100, "signing in"},
    {101, "Away Message"},
    {102, "I am away from my computer"},
    {103, "is typing a message"},
    {104, "Last message received on"},
    {105, "not available"},
    {106, "No Acceptable AIM emoticon conversion"},
    {107, "has requested a netmeeting chat"},
    {108, "Netmeeting chat"},
    {109, "minutes until the MSN server is going down for maintenance"},
    {110, "Group name already exists, please choose another"},
    {111, "moved to"},
    {112, "Empty Text"},
    {113, "Desktop Shortcut Created!"},
    {114, "Desktop Shortcut Failed!"},
    {115, "Startup Shortcut Created!"},
    {116, "Startup Shortcut Failed!"},
    {117, "Desktop Shortcut Deleted!"},
    {118, "Startup Shortcut Deleted!"},
    {119, "Aim Server is down"},
    {120, "Msn Server is down"},
    {121, "IM Server is down, Try again later"},
    {122, "Instant Message With"},
    {123, "Aim Chat Room"},
    {124, "Page"},
    {125, "You are now chatting in"},
    {126, "has entered the room"},
    {127, "has left the room"},
    {128, "Whisper"},
    {129, "is inviting you to chat in room"},
    {130, "Invite Message"},
    {131, "Join me in this Buddy Chat."},
    {132, "Auto response from"},
    {133, "You have a new email message from"},
    {134, "About Instant Messenger"},
    {136, "Add Contact"},
    {137, "Member List"},
    {138, "Buddy Name:"},
    {139, "Select Buddy Type:"},
    {140, "IM Service"},
    {141, "MSN"},
    {142, "AOL"},
    {143, "Add Group"},
    {144, "Group Name:"},
    {145, "AIM ChatRoom"},
    {146, "IM"},
    {147, "User may not respond because his/her status is set to"},
    {148, "Welcome Message"},
    {149, "Invite Buddy To Chat"},
    {150, "Aim Chat Invite"},
    {151, "ChatRoom Name:"},
    {152, "Buddy Name List:"},
    {153, "(seperate by commas)"},
    {154, "Invite Message:"},
    {155, "Join Aim Chatroom"},
    {156, "Join Aim Chatroom"},
    {157, "ChatRoom Name:"},
    {158, "Login"},
    {159, "Click here to Register"},
    {160, "Username:"},
    {161, "Password:"},
    {162, "Username:"},
    {163, "Password:"},
    {164, "Username:"},
    {165, "Password:"},
    {166, "Remember my information on this computer"},
    {167, "Log into AIM"},
    {168, "Log into MSN"},
    {169, "Options"},
    {170, "General"},
    {171, "Auto Connect on Startup"},
    {172, "Create Shortcuts"},
    {173, "Startup Menu Shortcut"},
    {174, "Delete"},
    {175, "Desktop Shortcut"},
    {176, "Delete"},
    {177, "Notifications"},
    {178, "Beep when buddy goes online/offline"},
    {179, "Beep when you get an instant message"},
    {180, "Font"},
    {181, "Change Font"},
    {182, "Change MSN Screen Name"},
    {183, "AIM Away Message"},
    {184, "Apply"},
    {185, "OK"},
    {186, "Cancel"},
    {187, "Register"},
    {188, "Username:"},
    {189, "Password:"},
    {190, "Retype Password:"},
    {191, "Email Address:"},
    {192, "Terms and Conditions"},
    {193, "I accept the above terms and agree to abide by the terms there in"},
    {194, "Cancel"},
    {195, "Next >>"},
    {196, "Instant Messenger"},
    {197, "click here to sign in"},
    {198, "To sign in with a different name"},
    {199, "click here"},
    {200, "signing in"},
    {201, "check your email"},
    {202, "My Status:"},
    {203, "Online"},
    {204, "Offline"},
    {205, "None"},
};

struct ValueDefault {
    int slot;
    long long value;
};

constexpr ValueDefault kValueDefaults[] = {
    {206, 0},        {207, 0},        {208, 15200241}, {209, 11683841},
    {210, 16244694}, {211, 15200241}, {212, 16777215}, {213, 65535},
    {214, 8487042},  {215, 0},        {216, 16777215}, {217, 11683841},
    {218, 16244694}, {223, 300},      {224, 0},        {225, 11683841},
};

CharFormat TimesNewRoman11() {
    CharFormat format;
    format.mask = CharFormat::kMaskStandard;
    format.effects = 0;
    format.height = 220;
    format.offset = 0;
    format.color = 0;
    format.faceName = "Times New Roman";
    return format;
}

} // namespace

CTextTable::SlotKind CTextTable::KindOf(int slot) {
    if (slot < kFirstSlot || slot > kLastSlot || slot == 11 || slot == 226)
        return SlotKind::None;
    if (slot == 206 || slot == 207)
        return SlotKind::Flag;
    if ((slot >= 208 && slot <= 218) || slot == 225)
        return SlotKind::ColorValue;
    if (slot == 219 || slot == 220)
        return SlotKind::Font;
    if (slot == 223 || slot == 224)
        return SlotKind::Number;
    return SlotKind::Text;
}

CTextTable::CTextTable() : defaultFormat_(TimesNewRoman11()) {
    for (const TextDefault& entry : kTextDefaults)
        texts_[static_cast<std::size_t>(entry.slot)] = entry.text;
    const std::string site(kSiteAddress);
    const std::pair<int, std::string> computed[] = {
        {1, std::string(kLocalHost)},
        {3, std::string(kLocalHost)},
        {5, std::string(kLocalHost)},
        {7, site + "/imscripts/members.php"},
        {8, site + "/help.html"},
        {9, site},
        {10, site + "/email.html"},
        {135, "Corvid Instant Messenger, written by the Corvid developers."},
        {221, site + "/imscripts/imbanner.php?newbanner"},
        {222, site + "/imscripts/imbanner.php?newurl"},
        {227, "corvid"},
    };
    for (const auto& [slot, text] : computed)
        texts_[static_cast<std::size_t>(slot)] = text;
    for (const ValueDefault& entry : kValueDefaults)
        values_[static_cast<std::size_t>(entry.slot)] = entry.value;
    fonts_[FontIndex(219)] = defaultFormat_;
    fonts_[FontIndex(220)] = defaultFormat_;
    fonts_[FontIndex(220)].effects = CharFormat::kBold;
}

const std::string& CTextTable::Text(int slot) const {
    static const std::string kEmpty;
    return KindOf(slot) == SlotKind::Text ? texts_[static_cast<std::size_t>(slot)] : kEmpty;
}

bool CTextTable::Flag(int slot) const {
    return KindOf(slot) == SlotKind::Flag && values_[static_cast<std::size_t>(slot)] != 0;
}

Color CTextTable::ColorSlot(int slot) const {
    return KindOf(slot) == SlotKind::ColorValue
               ? static_cast<Color>(values_[static_cast<std::size_t>(slot)])
               : 0;
}

long CTextTable::Number(int slot) const {
    return KindOf(slot) == SlotKind::Number
               ? static_cast<long>(values_[static_cast<std::size_t>(slot)])
               : 0;
}

const CharFormat& CTextTable::Font(int slot) const {
    return KindOf(slot) == SlotKind::Font ? fonts_[FontIndex(slot)] : defaultFormat_;
}

bool CTextTable::SetText(int slot, std::string_view value) {
    if (KindOf(slot) != SlotKind::Text)
        return false;
    texts_[static_cast<std::size_t>(slot)] = value;
    return true;
}

bool CTextTable::SetFlag(int slot, bool value) {
    if (KindOf(slot) != SlotKind::Flag)
        return false;
    values_[static_cast<std::size_t>(slot)] = value ? 1 : 0;
    return true;
}

bool CTextTable::SetColor(int slot, Color value) {
    if (KindOf(slot) != SlotKind::ColorValue)
        return false;
    values_[static_cast<std::size_t>(slot)] = value;
    return true;
}

bool CTextTable::SetNumber(int slot, long value) {
    if (KindOf(slot) != SlotKind::Number)
        return false;
    values_[static_cast<std::size_t>(slot)] = value;
    return true;
}

bool CTextTable::SetFont(int slot, const CharFormat& value) {
    if (KindOf(slot) != SlotKind::Font)
        return false;
    fonts_[FontIndex(slot)] = value;
    return true;
}

bool CTextTable::Assign(int slot, std::string_view value) {
    switch (KindOf(slot)) {
    case SlotKind::Text:
        return SetText(slot, value);
    case SlotKind::Flag:
        return SetFlag(slot, DecimalValue(value) != 0);
    case SlotKind::ColorValue:
        // Colours are 32-bit values written in decimal; keep the low 32 bits.
        return SetColor(slot, static_cast<Color>(DecimalValue(value)));
    case SlotKind::Number:
        return SetNumber(slot, static_cast<long>(DecimalValue(value)));
    case SlotKind::Font:
        return SetFont(slot, ParseFontDescription(value));
    case SlotKind::None:
        break;
    }
    return false;
}

} // namespace corvid

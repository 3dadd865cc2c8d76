// Every user-visible text, default server and web address, and a few colours, fonts and
// numbers, in numbered slots 1 to 227 that the branding resource may override.
#pragma once

#include "format/CharFormat.h"

#include <array>
#include <string>
#include <string_view>

namespace corvid {

class CTextTable {
  public:
    static constexpr int kFirstSlot = 1;
    static constexpr int kLastSlot = 227;

    enum class SlotKind { None, Text, Flag, ColorValue, Number, Font };
    static SlotKind KindOf(int slot);

    CTextTable(); // every slot at its default

    // Typed reads; a slot of another kind (or out of range) reads as empty, false, 0 or the
    // default format.
    const std::string& Text(int slot) const;
    bool Flag(int slot) const;
    Color ColorSlot(int slot) const;
    long Number(int slot) const;
    const CharFormat& Font(int slot) const;

    // Typed writes; false (and nothing changed) for a slot of another kind.
    bool SetText(int slot, std::string_view value);
    bool SetFlag(int slot, bool value);
    bool SetColor(int slot, Color value);
    bool SetNumber(int slot, long value);
    bool SetFont(int slot, const CharFormat& value);

    // Sets a slot from its text form: texts as they stand, flags on for a non-zero number,
    // colours and numbers in decimal, fonts as font descriptions. False for a slot with no
    // field.
    bool Assign(int slot, std::string_view value);

    // Slots that code reads often.
    const std::string& HomeHost() const { return Text(1); }
    const std::string& HomePort() const { return Text(2); }
    const std::string& AimHost() const { return Text(3); }
    const std::string& AimPort() const { return Text(4); }
    const std::string& MsnHost() const { return Text(5); }
    const std::string& MsnPort() const { return Text(6); }
    const std::string& MembersPage() const { return Text(7); }
    const std::string& HelpPage() const { return Text(8); }
    const std::string& SiteHome() const { return Text(9); }
    const std::string& EmailPage() const { return Text(10); }
    const std::string& Title() const { return Text(99); }
    const std::string& AimServerDown() const { return Text(119); }
    const std::string& MsnServerDown() const { return Text(120); }
    const std::string& HomeServerDown() const { return Text(121); }
    const std::string& DefaultGroup() const { return Text(203); }
    const std::string& OfflineGroup() const { return Text(204); }
    const std::string& Placeholder() const { return Text(205); }
    bool HomeServiceOnly() const { return Flag(206); }
    bool DayFirstDates() const { return Flag(207); }
    const CharFormat& ChatFont() const { return Font(219); }
    const CharFormat& SecondFont() const { return Font(220); }
    const std::string& BannerDataAddress() const { return Text(221); }
    const std::string& BannerLinkAddress() const { return Text(222); }
    long BannerInterval() const { return Number(223); }
    const std::string& ProductWord() const { return Text(227); }

    // The format of text before any font is chosen: 11-point Times New Roman.
    const CharFormat& DefaultFormat() const { return defaultFormat_; }

    // Values of the running program that the branding cannot change.
    const std::string& ProgramFolder() const { return programFolder_; }
    void SetProgramFolder(std::string_view folder) { programFolder_ = folder; }
    const std::string& ExecutableName() const { return executableName_; }
    void SetExecutableName(std::string_view name) { executableName_ = name; }
    // Decimal text; the key of the remembered credentials.
    const std::string& VolumeSerial() const { return volumeSerial_; }
    void SetVolumeSerial(std::string_view serial) { volumeSerial_ = serial; }

  private:
    static constexpr std::size_t kSlotCount = kLastSlot + 1; // index 0 unused
    static std::size_t FontIndex(int slot) { return slot == 219 ? 0 : 1; }

    std::array<std::string, kSlotCount> texts_;
    std::array<long long, kSlotCount> values_{}; // flags, colours and numbers
    std::array<CharFormat, 2> fonts_;
    CharFormat defaultFormat_;
    std::string programFolder_;
    std::string executableName_;
    std::string volumeSerial_;
};

} // namespace corvid

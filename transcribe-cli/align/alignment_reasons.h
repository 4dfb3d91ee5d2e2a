#pragma once

namespace quillery {

// Why a segment was not aligned: its "alignment" member, and the key it is counted under in the
// aligner statistics' "fallbackReasons".
inline constexpr const char* kNoUsableWordTimes = "no usable word times";
inline constexpr const char* kNoPath = "no CTC path";
inline constexpr const char* kWindowTooShort = "window too short";
inline constexpr const char* kNoModelForLanguage = "no model for the language";
inline constexpr const char* kNothingSpeakable = "no speakable words";
inline constexpr const char* kImplausibleTimes = "implausible word times";

}  // namespace quillery

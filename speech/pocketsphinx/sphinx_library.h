#pragma once

#include <string>

// What the recogniser's decoders and the word aligner both ask of PocketSphinx: its log off, and
// the words of its segments read.
namespace speech::pocketsphinx {

// PocketSphinx logs through process-wide state: switched off once, before the first decoder or
// aligner, so that nothing of it reaches the program's standard error. Safe from any thread.
void quietLibraryLog();

// Whether a segment's word is no word: silence, breath or noise ("<sil>", "[NOISE]", "+BREATH+"),
// or none at all.
bool isFiller(const char* word);

// The word without its pronunciation's number: "read(2)" is "read".
std::string withoutAlternate(std::string word);

}  // namespace speech::pocketsphinx

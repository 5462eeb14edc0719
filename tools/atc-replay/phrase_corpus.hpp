#pragma once

namespace avrel::tools::replay {

// The source tree's data/assets/phraseology.
const char* default_phrase_corpus();

}  // namespace avrel::tools::replay

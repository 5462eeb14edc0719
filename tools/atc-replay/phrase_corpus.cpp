// The phrase corpus of this source tree, atc-replay's default for --phrases.
// Its own small unit: the path differs from clone to clone, and a unit that
// names it never hits the compiler cache another clone filled.
#include "phrase_corpus.hpp"

namespace avrel::tools::replay {

const char* default_phrase_corpus() { return AVREL_PHRASE_CORPUS; }

}  // namespace avrel::tools::replay

# The rendering of answers and introductions, the expected relayed calls, the
# traffic proximity filter and the AI usage entries.
find_package(ICU REQUIRED COMPONENTS uc)
list(APPEND avrel_core_deps avrel_atc avrel_phraseology avrel_efb avrel_usage avrel_common_log)
list(APPEND avrel_core_private_deps ICU::uc fmt::fmt)

# The answer ladder, the responder interface and the services: the recognition
# side's vocabulary record (stt), callsign letters by Unicode rules (ICU), the
# circuit-leg word of a position report (copilot).
find_package(ICU REQUIRED COMPONENTS uc)
list(APPEND avrel_core_responder_deps avrel_stt)
list(APPEND avrel_core_responder_private_deps ICU::uc avrel_phraseology avrel_copilot)

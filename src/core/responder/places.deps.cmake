# Frequency questions read the facility word of the pilot's service word.
list(APPEND avrel_core_responder_private_deps avrel_stt)

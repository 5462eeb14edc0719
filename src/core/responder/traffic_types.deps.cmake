# Aircraft types for the simulator's traffic (traffic_types.cpp).
list(APPEND avrel_core_responder_deps avrel_core_responder_directory)
list(APPEND avrel_core_responder_private_deps avrel_navdata avrel_common_numeric)

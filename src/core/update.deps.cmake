list(APPEND avrel_core_deps avrel_common_manifest avrel_common_version avrel_common_json avrel_common_log
     avrel_common_http avrel_ipc)

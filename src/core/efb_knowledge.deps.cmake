# The aerodrome knowledge store: great-circle distances for the nearby refresh.
list(APPEND avrel_core_deps avrel_navdata)

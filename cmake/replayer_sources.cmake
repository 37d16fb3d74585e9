# The module replayer's source files, the one list the three builds compile it from: the
# virtual PC's build (its tests and benchmark), the DOS build and the fuzz build.
set(BBSAD_REPLAYER_SOURCES
  ${CMAKE_SOURCE_DIR}/replayer/effects.cpp
  ${CMAKE_SOURCE_DIR}/replayer/ticks.cpp
  ${CMAKE_SOURCE_DIR}/replayer/mixing.cpp)

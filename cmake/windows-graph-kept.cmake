# A test of the Windows tree: the library graph that the checkout keeps for the normal build's
# floors test (cmake/windows-library-graph.txt, cmake/floors.cmake) is this tree's own.
#   cmake -DBUILT=<tree>/library-graph.txt -DKEPT=<checkout>/cmake/windows-library-graph.txt -P
file(READ ${BUILT} built)
file(READ ${KEPT} kept)
if(NOT built STREQUAL kept)
  message(FATAL_ERROR "${KEPT} is not the Windows tree's library graph: copy ${BUILT} over it, "
                      "so that the normal build's architecture_floors holds the Windows libraries")
endif()

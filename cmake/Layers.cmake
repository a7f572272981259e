# Include roots that keep the layers one-way. Every file names its headers from src/ ("base/Log.h"), but no
# target is given src/ itself: each gets a folder under build/layers that links only the parts of src/ it may
# use, so that an include pointing the wrong way (base into a protocol, one protocol into another, one brand into
# another) is a missing file and fails the build. A module's root holds its own folder and goes with it to every
# target that links it; the runtime's own headers come with xl_platform_headers.
set(XL_LAYER_ROOTS ${CMAKE_BINARY_DIR}/layers)

# xl_include_root(ROOT PATH...): the folder build/layers/ROOT, in which each PATH (a folder or a header, relative
# to src/) is a link to its source.
function(xl_include_root root)
  foreach(path IN LISTS ARGN)
    set(link ${XL_LAYER_ROOTS}/${root}/${path})
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${path} ${link} SYMBOLIC)
  endforeach()
endfunction()

# The runtime's headers outside include/: the modules' and the runtime's own, never a host's.
xl_include_root(platform platform)
add_library(xl_platform_headers INTERFACE)
target_include_directories(xl_platform_headers INTERFACE ${XL_LAYER_ROOTS}/platform)

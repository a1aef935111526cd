# Precompiled headers, one per layer: the Qt and standard headers nearly every file includes,
# parsed once per build instead of once per file (about half of a file's compile time).
#
# Each layer's header is compiled once, in a holder target, and every target of that layer reuses
# it. GCC takes a precompiled header only where the compile flags and the macros its headers test
# match, and CMake passes -Winvalid-pch, so a strict build fails instead of silently parsing again
# when a target's flags drift from its holder's. A holder therefore carries only what every target
# of its layer has: the global flags, and the Qt modules' macros that all of them define.
#
#   core: the data module, the cores, their test programs and the demo generator (no widgets, so
#         the layer rule still holds there)
#   gui:  ui, the window libraries, the application and the program
#   test: the window tests and the benches (Qt's test library tests the QT_<module>_LIB macros,
#         so this holder defines those of every module all of them link)
option(TALMA_PCH "Precompile the Qt and standard headers, one header per layer" ON)

function(_talma_pch_holder layer header)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "LINK;SYSTEM")
    set(_name talma_pch_${layer})
    set(_src ${CMAKE_BINARY_DIR}/pch/${_name}.cpp)
    file(CONFIGURE OUTPUT ${_src} CONTENT "// holds the ${layer} layer's precompiled headers\n")
    add_library(${_name} OBJECT ${_src})
    target_link_libraries(${_name} PRIVATE ${arg_LINK})
    foreach(_module IN LISTS arg_SYSTEM)
        target_include_directories(${_name} SYSTEM PRIVATE
            $<TARGET_PROPERTY:Qt6::${_module},INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
    target_precompile_headers(${_name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/${header})
    set_target_properties(${_name} PROPERTIES AUTOMOC OFF AUTORCC OFF)
endfunction()

if(TALMA_PCH)
    _talma_pch_holder(core core.h LINK Qt6::Core Qt6::Gui SYSTEM Sql Network)
    _talma_pch_holder(gui gui.h LINK Qt6::Core Qt6::Gui Qt6::Widgets SYSTEM Sql Network)
    _talma_pch_holder(test test.h LINK Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::Sql Qt6::Test)
endif()

# talma_use_pch(<target> core|gui|test)
function(talma_use_pch target layer)
    if(TALMA_PCH)
        target_precompile_headers(${target} REUSE_FROM talma_pch_${layer})
    endif()
endfunction()

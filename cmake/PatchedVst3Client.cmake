# JUCE's VST3 plug-in client trusts the sizes inside the state and the events a host hands over
# (a SysEx event's size among them). The plug-in is built from a patched copy of the client's
# wrapper, made here in the build folder; the module's own files stay untouched. Another JUCE
# version fails here, loudly, instead of shipping a client without the checks.

find_program(TAVORIN_PATCH_PROGRAM patch REQUIRED)

set(juce_client_dir "${JUCE_MODULES_DIR}/juce_audio_plugin_client")

set(patched_client_dir "${CMAKE_BINARY_DIR}/juce_patched/juce_audio_plugin_client")
set(wrapper_patch "${PROJECT_SOURCE_DIR}/cmake/patches/juce_VST3_Wrapper.patch")
file(REMOVE_RECURSE "${patched_client_dir}")
file(MAKE_DIRECTORY "${patched_client_dir}/VST3")
file(WRITE "${patched_client_dir}/juce_audio_plugin_client_VST3.cpp"
    "// The module's VST3 client source, with the patched wrapper.\n#include \"VST3/juce_VST3_Wrapper.cpp\"\n")

execute_process(
    COMMAND "${TAVORIN_PATCH_PROGRAM}" --batch --forward --reject-file=- --no-backup-if-mismatch
            -o "${patched_client_dir}/VST3/juce_VST3_Wrapper.cpp"
            "${juce_client_dir}/VST3/juce_VST3_Wrapper.cpp" "${wrapper_patch}"
    RESULT_VARIABLE patch_result
    OUTPUT_VARIABLE patch_output
    ERROR_VARIABLE patch_output)

if(NOT patch_result EQUAL 0)
    message(FATAL_ERROR "The bounds-check patch does not apply to this JUCE's VST3 client "
                        "(${juce_client_dir}); the plug-in must not be built without it.\n${patch_output}")
endif()

# The wrapper includes its neighbours by relative path: point those at the module's own files,
# so each header is one file to the compiler and its include guard holds.
file(READ "${patched_client_dir}/VST3/juce_VST3_Wrapper.cpp" wrapper_text)
string(REGEX REPLACE "#include \"\\.\\./utility/([^\"]+)\"" "#include <juce_audio_plugin_client/utility/\\1>"
       wrapper_text "${wrapper_text}")
file(WRITE "${patched_client_dir}/VST3/juce_VST3_Wrapper.cpp" "${wrapper_text}")

# The plug-in's own message thread sleeps on its event sources instead of polling every millisecond
# (the patch's note says why); the wrapper then includes the patched copy of that header.
set(thread_patch "${PROJECT_SOURCE_DIR}/cmake/patches/juce_LinuxMessageThread.patch")
file(COPY "${juce_client_dir}/utility/juce_LinuxMessageThread.h" DESTINATION "${patched_client_dir}/utility")
execute_process(
    COMMAND "${TAVORIN_PATCH_PROGRAM}" --batch --forward --reject-file=- --no-backup-if-mismatch -p1
            -d "${patched_client_dir}" -i "${thread_patch}"
    RESULT_VARIABLE patch_result
    OUTPUT_VARIABLE patch_output
    ERROR_VARIABLE patch_output)
if(NOT patch_result EQUAL 0)
    message(FATAL_ERROR "The message thread's patch does not apply to this JUCE's VST3 client "
                        "(${juce_client_dir}).\n${patch_output}")
endif()

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${wrapper_patch}" "${thread_patch}"
    "${juce_client_dir}/VST3/juce_VST3_Wrapper.cpp" "${juce_client_dir}/utility/juce_LinuxMessageThread.h")

# The plug-in compiles the copy in place of the module's client source.
get_target_property(client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(FILTER client_sources EXCLUDE REGEX "/juce_audio_plugin_client_VST3\\.cpp$")
list(APPEND client_sources "${patched_client_dir}/juce_audio_plugin_client_VST3.cpp")
set_target_properties(juce_audio_plugin_client_VST3 PROPERTIES INTERFACE_SOURCES "${client_sources}")

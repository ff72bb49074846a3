# Fixes to JUCE modules that tavorin_juce compiles (cmake/JuceModules.cmake). A module's patches
# live in cmake/patches/<module>/, each a -p1 diff against the module's folder. Each patched file
# is copied into the build folder and patched there, and tavorin_juce compiles a copy of the
# module's unity source that includes the patched copies and the module's own files for the rest:
# the module's folder is never changed, and every header stays one file to the compiler. Only
# source files the unity source includes can be patched this way (a patched header would be
# included twice). A patch that no longer applies (another JUCE version) stops the configure.
# The VST3 plug-in client is not in tavorin_juce and has its own step (PatchedVst3Client.cmake).

find_program(TAVORIN_PATCH_PROGRAM patch REQUIRED)

# tavorin_patch_juce_module(<module>): applies every cmake/patches/<module>/*.patch.
function(tavorin_patch_juce_module module)
    set(module_dir "${JUCE_MODULES_DIR}/${module}")
    set(copy_dir "${CMAKE_BINARY_DIR}/juce_patched_modules/${module}")
    # Made afresh in a staging folder on each configure; the copies compiled only change when
    # their text does, so a configure alone recompiles nothing.
    set(staging_dir "${CMAKE_BINARY_DIR}/juce_patched_modules/staging/${module}")
    file(GLOB patches CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/patches/${module}/*.patch")
    file(REMOVE_RECURSE "${staging_dir}")

    set(patched_files)
    foreach(patch IN LISTS patches)
        file(STRINGS "${patch}" targets REGEX "^\\+\\+\\+ b/")
        foreach(line IN LISTS targets)
            string(REGEX REPLACE "^\\+\\+\\+ b/([^\t\r ]+).*$" "\\1" relative "${line}")
            if(NOT relative IN_LIST patched_files)
                get_filename_component(folder "${staging_dir}/${relative}" DIRECTORY)
                file(COPY "${module_dir}/${relative}" DESTINATION "${folder}")
                list(APPEND patched_files "${relative}")
                set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${module_dir}/${relative}")
            endif()
        endforeach()

        execute_process(
            COMMAND "${TAVORIN_PATCH_PROGRAM}" --batch --forward --reject-file=- --no-backup-if-mismatch
                    -p1 -d "${staging_dir}" -i "${patch}"
            RESULT_VARIABLE patch_result
            OUTPUT_VARIABLE patch_output
            ERROR_VARIABLE patch_output)
        if(NOT patch_result EQUAL 0)
            message(FATAL_ERROR "${patch} does not apply to this JUCE's ${module} (${module_dir}); "
                                "tavorin_juce must not be built without it.\n${patch_output}")
        endif()
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patch}")
    endforeach()

    if(NOT patched_files)
        return()
    endif()

    # The unity source's relative includes name the module's own files, except the patched ones,
    # which are found beside the copy.
    set(unity "${module_dir}/${module}.cpp")
    file(READ "${unity}" text)
    string(REGEX REPLACE "#include \"([^\"]+)\"" "#include <${module}/\\1>" text "${text}")
    foreach(relative IN LISTS patched_files)
        string(REPLACE "#include <${module}/${relative}>" "#include \"${relative}\"" text "${text}")
    endforeach()
    file(WRITE "${staging_dir}/${module}.cpp" "${text}")
    foreach(relative IN LISTS patched_files ITEMS "${module}.cpp")
        configure_file("${staging_dir}/${relative}" "${copy_dir}/${relative}" COPYONLY)
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${unity}")

    get_target_property(sources tavorin_juce SOURCES)
    list(FIND sources "${unity}" index)
    if(index EQUAL -1)
        message(FATAL_ERROR "tavorin_juce does not compile ${unity}")
    endif()
    list(REMOVE_AT sources ${index})
    list(INSERT sources ${index} "${copy_dir}/${module}.cpp")
    set_target_properties(tavorin_juce PROPERTIES SOURCES "${sources}")
endfunction()

tavorin_patch_juce_module(juce_events)
tavorin_patch_juce_module(juce_graphics)
tavorin_patch_juce_module(juce_gui_basics)

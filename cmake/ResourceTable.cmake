# tavorin_add_resource_table(<target> NAMESPACE <namespace> HEADER <header> FILES <files...>)
# A static library of embedded files, made by JUCE's juceaide exactly as juce_add_binary_data makes
# it (one variable per file, named after the file with the dot as an underscore, and a lookup by
# name). Unlike JUCE 7's helper it accepts files that earlier build steps produce, and it depends on
# the files themselves, so editing an image or a font rebuilds the table.
function(tavorin_add_resource_table target)
    cmake_parse_arguments(ARG "" "NAMESPACE;HEADER" "FILES" ${ARGN})
    set(folder "${CMAKE_CURRENT_BINARY_DIR}/${target}")
    file(MAKE_DIRECTORY "${folder}")

    list(LENGTH ARG_FILES count)
    set(outputs "${folder}/${ARG_HEADER}")
    foreach(index RANGE 1 ${count})
        list(APPEND outputs "${folder}/BinaryData${index}.cpp")
    endforeach()

    list(JOIN ARG_FILES "\n" file_list)
    file(GENERATE OUTPUT "${folder}/input_file_list" CONTENT "${file_list}\n")

    add_custom_command(OUTPUT ${outputs}
        COMMAND juce::juceaide binarydata "${ARG_NAMESPACE}" "${ARG_HEADER}" "${folder}" "${folder}/input_file_list"
        DEPENDS ${ARG_FILES} "${folder}/input_file_list" juce::juceaide
        COMMENT "Embedding ${count} resources in ${ARG_NAMESPACE}"
        VERBATIM)

    add_library(${target} STATIC ${outputs})
    target_include_directories(${target} PUBLIC "${folder}")
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

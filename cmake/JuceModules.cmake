# JUCE's modules are compiled once, into one static library that every target links.
# JUCE publishes each module as an INTERFACE library that carries its .cpp files, so every
# target linking a module would compile it again. We move those sources into tavorin_juce
# and leave the module targets with only their headers, definitions and system libraries.

pkg_check_modules(TAVORIN_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)

set(TAVORIN_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors juce_audio_utils)

set(tavorin_juce_sources)
foreach(module IN LISTS TAVORIN_JUCE_MODULES)
    get_target_property(module_sources ${module} INTERFACE_SOURCES)
    if(module_sources)
        foreach(source IN LISTS module_sources)
            if(source MATCHES "\\.(cpp|c|mm)$")
                list(APPEND tavorin_juce_sources "${source}")
            endif()
        endforeach()
    endif()
    set_target_properties(${module} PROPERTIES INTERFACE_SOURCES "")
endforeach()

add_library(tavorin_juce STATIC ${tavorin_juce_sources})
list(TRANSFORM TAVORIN_JUCE_MODULES PREPEND "juce::" OUTPUT_VARIABLE tavorin_juce_module_targets)
target_link_libraries(tavorin_juce
    PUBLIC
        ${tavorin_juce_module_targets}
        PkgConfig::TAVORIN_CODECS
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        juce::juce_recommended_config_flags)

target_compile_definitions(tavorin_juce
    PUBLIC
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_USE_MP3AUDIOFORMAT=1
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_PLUGINHOST_VST3=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_VST3_CAN_REPLACE_VST2=1
        JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS=1)

# Our own declaration of the two VST2 chunk records that JUCE's VST3 client reads and writes
# when it keeps VST2-compatible class identifiers and state.
target_include_directories(tavorin_juce PUBLIC ${PROJECT_SOURCE_DIR}/shared/platform/vst2)
set_target_properties(tavorin_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)

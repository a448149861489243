# The page: the game and the SDL platform with the page's entry, paced
# clock, seams and storage, linked with emscripten against the static
# libraries scripts/web/build-libs.sh makes into <name>.html/.js/.wasm/.data.
# Driven by scripts/web/build.sh (make web) through the web preset.
set(MYUPO_WEB_PREFIX "" CACHE PATH "Where build-libs.sh installed the libraries")
set(MYUPO_WEB_DATA "" CACHE PATH "The data folder assets.sh laid out")
if(NOT MYUPO_WEB_PREFIX OR NOT MYUPO_WEB_DATA)
  message(FATAL_ERROR "set MYUPO_WEB_PREFIX and MYUPO_WEB_DATA (scripts/web/build.sh does)")
endif()
if(NOT EMSCRIPTEN)
  message(FATAL_ERROR "the web backend builds with emscripten's toolchain (emcmake cmake --preset web)")
endif()

# Built for size: the page downloads and compiles the code before its first
# frame, and the game's frames are cheap either way. emcc's link runs
# wasm-opt at this level over everything; scripts/web/build-libs.sh builds
# the libraries for size as well.
set(CMAKE_CXX_FLAGS_RELEASE "-Oz -DNDEBUG")

set(MYUPO_PAGE_SOURCES ${MYUPO_SDL_SOURCES} src/app/posix/open_regular.cpp
  src/app/web/files.cpp src/app/web/paced_clock.cpp src/app/web/pacing.cpp src/app/web/seams.cpp)

# A page: an entry, the loop and the page's platform.
function(add_page name shell)
  add_executable(${name} ${ARGN} ${MYUPO_PAGE_SOURCES})
  set_target_properties(${name} PROPERTIES SUFFIX .html)
  target_include_directories(${name} PRIVATE src ${MYUPO_WEB_PREFIX}/include ${MYUPO_WEB_PREFIX}/include/SDL2)
  target_link_libraries(${name} PRIVATE myupo_replay myupo_loop)
  # By file: emcc takes -lSDL2 and its kin for its own downloadable ports.
  foreach(lib SDL2_ttf SDL2_mixer SDL2_image SDL2 freetype png16 vorbisfile vorbis ogg z)
    target_link_libraries(${name} PRIVATE ${MYUPO_WEB_PREFIX}/lib/lib${lib}.a)
  endforeach()
  target_link_options(${name} PRIVATE
    --preload-file ${MYUPO_WEB_DATA}@/
    --shell-file ${shell}
    -sALLOW_MEMORY_GROWTH=1 -sMINIFY_HTML=0
    # SDL's audio needs two JS helpers only emscripten's own SDL port adds;
    # in a response file because CMake mangles their '$'.
    @${CMAKE_SOURCE_DIR}/web/audio-helpers.rsp)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${shell})
endfunction()

add_page(index ${CMAKE_SOURCE_DIR}/web/shell.html src/app/web/main.cpp src/app/web/board.cpp
  src/app/web/board_outbox.cpp src/app/web/board_timer.cpp)

# The frame-time page of make web-bench: the same game and platform with
# the benchmark's entry (bench/web/bench_main.cpp) in place of the page's.
# Built only when asked for (--target bench), never into the site.
add_page(bench ${CMAKE_SOURCE_DIR}/bench/web/shell.html bench/web/bench_main.cpp)
set_target_properties(bench PROPERTIES EXCLUDE_FROM_ALL ON)
target_include_directories(bench PRIVATE bench)

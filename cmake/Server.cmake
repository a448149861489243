# myupo-ranking: the shared ranking server. It re-flies every flight sent to
# it with the rules library (through the replay library, on the quiet
# platform) and keeps the boards in PostgreSQL.
set(MYUPO_SERVER AUTO CACHE STRING "Build the ranking server (ON, AUTO: when its libraries are installed, OFF)")
set_property(CACHE MYUPO_SERVER PROPERTY STRINGS ON AUTO OFF)

set(MYUPO_WITH_SERVER OFF)
if(NOT MYUPO_SERVER STREQUAL "OFF")
  if(MYUPO_SERVER STREQUAL "ON")
    set(required REQUIRED)
  endif()
  pkg_check_modules(RANKING ${required} IMPORTED_TARGET libpqxx)
  find_package(nlohmann_json 3 ${required} QUIET)
  # Boost.Beast and Boost.Asio, header-only: the HTTP layer.
  find_package(Boost 1.74 ${required} QUIET)
  if(RANKING_FOUND AND nlohmann_json_FOUND AND Boost_FOUND)
    set(MYUPO_WITH_SERVER ON)
  endif()
endif()

if(MYUPO_WITH_SERVER)
  file(GLOB MYUPO_MIGRATIONS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/server/migrations/*.sql)
  set(migrations_cpp ${CMAKE_BINARY_DIR}/generated/server/migrations.cpp)
  add_custom_command(OUTPUT ${migrations_cpp}
    COMMAND ${CMAKE_COMMAND} -DOUT=${migrations_cpp} -DDIR=${CMAKE_SOURCE_DIR}/src/server/migrations
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedMigrations.cmake
    DEPENDS ${MYUPO_MIGRATIONS} ${CMAKE_SOURCE_DIR}/cmake/EmbedMigrations.cmake
    COMMENT "Embedding the ranking server's migrations")

  # Everything but main, so the tests can link the pure parts.
  add_library(myupo_ranking STATIC
    src/server/board_page.cpp src/server/database.cpp src/server/evidence.cpp src/server/failure_log.cpp src/server/flight_gate.cpp
    src/server/flight_route.cpp src/server/frame_times.cpp src/server/http.cpp src/server/http_listener.cpp
    src/server/metrics.cpp src/server/names.cpp src/server/operator_routes.cpp src/server/rate_limit.cpp
    src/server/refly_worker.cpp src/server/replay_check.cpp src/server/seeds.cpp src/server/settings.cpp src/server/store_lease.cpp
    src/server/top_cache.cpp src/server/top_route.cpp src/server/work_pool.cpp ${migrations_cpp})
  target_include_directories(myupo_ranking PUBLIC src)
  target_link_libraries(myupo_ranking PUBLIC myupo_replay PkgConfig::RANKING nlohmann_json::nlohmann_json
                                             Boost::headers)
  # The tests' HTTP client.
  pkg_check_modules(HTTP_CLIENT QUIET IMPORTED_TARGET cpp-httplib)

  add_executable(myupo-ranking src/server/main.cpp)
  target_link_libraries(myupo-ranking PRIVATE myupo_ranking myupo_platform_quiet)
endif()

# nlohmann-json for the Windows build: header-only, so the host's copy serves
# the cross compiler too (see HostHeaders.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/HostHeaders.cmake)
vorlask_host_headers(nlohmann_json nlohmann_json::nlohmann_json nlohmann/json.hpp nlohmann)

# The one-way dependency rule: tovra_core (Qt Core, QCoro Core) <- tovra_backend (Network, WebSockets,
# QCoro) <- tovra_ui (Widgets) <- the tovra executable. The gateway never links the UI.
# A break of the rule fails the build twice over: at configure time by the link graph,
# and at build time by the includes each library's sources use.

set(TOVRA_LAYER_ALLOWED_tovra_core "Qt6::Core;QCoro6::Core;tovra_common;Boost::headers;nlohmann_json::nlohmann_json")
set(TOVRA_LAYER_ALLOWED_tovra_backend
    "tovra_core;Qt6::Core;Qt6::Network;Qt6::WebSockets;QCoro6::Core;QCoro6::Network;QCoro6::WebSockets;qt6keychain;tovra_common")
set(TOVRA_LAYER_FORBIDDEN_tovra-local-backend "tovra_ui;tovra_backend;Qt6::Widgets;Qt6::Gui")

function(tovra_check_layering)
  foreach(lib tovra_core tovra_backend)
    get_target_property(linked ${lib} LINK_LIBRARIES)
    foreach(dep IN LISTS linked)
      if(NOT dep IN_LIST TOVRA_LAYER_ALLOWED_${lib})
        message(FATAL_ERROR "Layering: ${lib} may not link ${dep}")
      endif()
    endforeach()
  endforeach()
  if(TARGET tovra-local-backend)
    get_target_property(linked tovra-local-backend LINK_LIBRARIES)
    foreach(dep IN LISTS linked)
      if(dep IN_LIST TOVRA_LAYER_FORBIDDEN_tovra-local-backend)
        message(FATAL_ERROR "Layering: the gateway may not link ${dep}")
      endif()
    endforeach()
  endif()

  add_custom_target(tovra_layering ALL
    COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/CheckIncludes.cmake
    COMMENT "Checking the one-way include rule"
    VERBATIM)
  foreach(t tovra_core tovra_backend tovra_ui)
    add_dependencies(${t} tovra_layering)
  endforeach()
endfunction()

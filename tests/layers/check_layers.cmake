# cmake -DCOMPILER=… -DINCLUDE_LISTS=… -DSOURCE_ROOT=… -DWORK_FOLDER=… -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)
include(${INCLUDE_LISTS})
file(MAKE_DIRECTORY ${WORK_FOLDER})
set(failures "")

# probe(<layer target> <header> allowed|refused): compiles `#include <header>`
# with the layer's include folders. A refused header must be missing from them,
# not merely fail to compile for another reason.
function(probe target header verdict)
  string(MAKE_C_IDENTIFIER "${target}_${header}" name)
  set(source ${WORK_FOLDER}/${name}.cpp)
  file(WRITE ${source} "#include <${header}>\n")
  set(flags "")
  foreach(folder IN LISTS includes_${target})
    list(APPEND flags "-I${folder}")
  endforeach()
  execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only ${flags} ${source}
                  RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
  if(verdict STREQUAL "allowed" AND NOT result EQUAL 0)
    string(APPEND failures "${target} cannot include ${header}:\n${errors}\n")
  elseif(verdict STREQUAL "refused" AND (result EQUAL 0 OR NOT errors MATCHES "No such file"))
    string(APPEND failures "${target} can include ${header}${errors}\n")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

set(plugins framework_plugin_url_opener framework_plugin_process framework_plugin_single_instance framework_updater)

probe(framework_result framework/result.hpp allowed)
probe(framework_result framework/os/thread.hpp refused)

probe(framework_os framework/os/thread.hpp allowed)
foreach(header framework/semantic_version.hpp framework/utf8_text.hpp framework/gtk/run.hpp)
  probe(framework_os ${header} refused)
endforeach()

foreach(target framework_core ${plugins})
  probe(${target} framework/semantic_version.hpp allowed)
  probe(${target} framework/os/thread.hpp allowed)
  foreach(header framework/gtk/run.hpp framework/gtk/webview_settings.hpp framework/gtk/native_webview.hpp
                 gtk/gtk.h webkit2/webkit2.h gio/gio.h)
    probe(${target} ${header} refused)
  endforeach()
endforeach()
foreach(header framework/plugins/url_opener.hpp framework/updater/updater.hpp)
  probe(framework_core ${header} refused)
endforeach()

probe(framework_gtk framework/gtk/webview_settings.hpp allowed)
probe(framework_gtk framework/plugins/url_opener.hpp refused)

# Sources: GTK, WebKit and GLib appear in framework/gtk only, and in src only
# where the backend is wired in and where the start-up hook reaches the web view.
set(src_gtk_files src/lib/run.cpp src/lib/setup_app.cpp)
file(GLOB_RECURSE sources RELATIVE ${SOURCE_ROOT}
     ${SOURCE_ROOT}/framework/*.hpp ${SOURCE_ROOT}/framework/*.cpp
     ${SOURCE_ROOT}/src/*.hpp ${SOURCE_ROOT}/src/*.cpp ${SOURCE_ROOT}/config/*.hpp ${SOURCE_ROOT}/config/*.cpp)
set(system_headers "unistd|fcntl|spawn|pthread|dirent|signal|poll|errno|dlfcn|pwd|grp|sys/[a-z_]+|netinet/[a-z_]+|arpa/[a-z_]+")
foreach(source IN LISTS sources)
  file(STRINGS ${SOURCE_ROOT}/${source} includes REGEX "^#include")
  if(NOT source MATCHES "^framework/gtk/")
    foreach(line IN LISTS includes)
      if(line MATCHES "[<\"](gtk|gdk|webkit2|gio|glib)[-/]")
        string(APPEND failures "${source} includes a GTK/WebKit/GLib header: ${line}\n")
      endif()
      if(line MATCHES "[<\"]framework/gtk/" AND NOT source IN_LIST src_gtk_files)
        string(APPEND failures "${source} includes the gtk layer: ${line}\n")
      endif()
    endforeach()
  endif()
  if(NOT source MATCHES "^framework/os/")
    foreach(line IN LISTS includes)
      if(line MATCHES "<(${system_headers})\\.h>")
        string(APPEND failures "${source} makes system calls outside framework/os: ${line}\n")
      endif()
    endforeach()
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "Includes against the layers:\n${failures}")
endif()

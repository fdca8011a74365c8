# vorla_add_deploy(TARGET DIR): a "deploy" target that gathers TARGET's
# executable and everything it needs to start on a Windows machine with nothing
# else installed into DIR: the Qt libraries, the windows platform plugin, the
# native style and, for MinGW, the compiler's runtime libraries.
function(vorla_add_deploy target dir)
  set(files $<TARGET_FILE:${target}> $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui>
            $<TARGET_FILE:Qt6::Widgets>)
  if(MINGW)
    foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
        # A MinGW installed on Windows keeps them beside the compiler.
        get_filename_component(bin "${CMAKE_CXX_COMPILER}" DIRECTORY)
        set(path "${bin}/${dll}")
      endif()
      if(NOT EXISTS "${path}")
        message(FATAL_ERROR "The compiler's runtime library ${dll} was not found.")
      endif()
      get_filename_component(path "${path}" REALPATH)
      list(APPEND files "${path}")
    endforeach()
  elseif(MSVC)
    # The Visual C++ runtime is installed system-wide; windeployqt can add its
    # redistributable when a package needs it.
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_LIBS_SKIP TRUE)
    include(InstallRequiredSystemLibraries)
    list(APPEND files ${CMAKE_INSTALL_SYSTEM_RUNTIME_LIBS})
  endif()
  set(strip "")
  if(MINGW AND CMAKE_STRIP)
    # The compiler's runtime libraries come with their debugging symbols, which
    # would make up half of the download.
    # The program goes without its symbol table (a release build has no debugging
    # information to keep apart). strip stamps the time into each file's header
    # unless given one: a fixed one keeps every build the same.
    set(stamp ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=315532800)
    set(strip COMMAND ${stamp} ${CMAKE_STRIP} --strip-unneeded ${dir}/libstdc++-6.dll
              ${dir}/libgcc_s_seh-1.dll ${dir}/libwinpthread-1.dll
              COMMAND ${stamp} ${CMAKE_STRIP} --strip-all ${dir}/$<TARGET_FILE_NAME:${target}>)
  endif()
  add_custom_target(deploy ALL
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${dir}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/platforms ${dir}/styles
    COMMAND ${CMAKE_COMMAND} -E copy ${files} ${dir}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>
            ${dir}/platforms
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> ${dir}/styles
    ${strip}
    DEPENDS ${target}
    COMMENT "Gathering ${target} and what it needs in ${dir}"
    VERBATIM)
endfunction()

# The version every part of the build uses, from project():
#   VORLA_VERSION        1.0.0.0 (the four numbers Windows wants)
#   VORLA_VERSION_SHORT  1.0.0   (packages' names, the installer's pages, AppStream, the man page)
#   VORLA_VERSION_COMMAS 1,0,0,0 (the version resource)
# and ${CMAKE_BINARY_DIR}/version.txt holding VORLA_VERSION_SHORT (version4.txt:
# VORLA_VERSION), for the scripts that package a build folder. -DVORLA_VERSION_OVERRIDE=x.y.z.w builds the same sources as
# another version: the Windows upgrade test installs one over the other.
set(vorla_version ${PROJECT_VERSION})
if(VORLA_VERSION_OVERRIDE)
  if(NOT VORLA_VERSION_OVERRIDE MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "VORLA_VERSION_OVERRIDE takes four numbers, as 1.2.3.0")
  endif()
  set(vorla_version ${VORLA_VERSION_OVERRIDE})
endif()
string(REPLACE "." ";" vorla_parts "${vorla_version}")
list(APPEND vorla_parts 0 0 0)
list(GET vorla_parts 0 VORLA_VERSION_MAJOR)
list(GET vorla_parts 1 VORLA_VERSION_MINOR)
list(GET vorla_parts 2 VORLA_VERSION_PATCH)
list(GET vorla_parts 3 VORLA_VERSION_TWEAK)
set(VORLA_VERSION_SHORT "${VORLA_VERSION_MAJOR}.${VORLA_VERSION_MINOR}.${VORLA_VERSION_PATCH}")
set(VORLA_VERSION "${VORLA_VERSION_SHORT}.${VORLA_VERSION_TWEAK}")
set(VORLA_VERSION_COMMAS
    "${VORLA_VERSION_MAJOR},${VORLA_VERSION_MINOR},${VORLA_VERSION_PATCH},${VORLA_VERSION_TWEAK}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/version.txt CONTENT "${VORLA_VERSION_SHORT}\n")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/version4.txt CONTENT "${VORLA_VERSION}\n")

if(WIN32)
  # The installer's defines (resources/VorlaTodo.nsi).
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/version.nsh CONTENT
       "!define VERSION \"${VORLA_VERSION_SHORT}\"\n!define VERSION4 \"${VORLA_VERSION}\"\n!define COMPANY \"${VORLA_COMPANY}\"\n!define COPYRIGHT \"${VORLA_COPYRIGHT}\"\n")
  # The Windows resources: a header for the resource script and the manifest it embeds.
  set(VORLA_GENERATED ${CMAKE_BINARY_DIR}/generated)
  set(VORLA_MANIFEST_FILE ${VORLA_GENERATED}/VorlaTodo.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/resources/VorlaTodo.manifest.in ${VORLA_MANIFEST_FILE} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/resources/VorlaVersion.h.in
                 ${VORLA_GENERATED}/VorlaVersion.h @ONLY)
endif()

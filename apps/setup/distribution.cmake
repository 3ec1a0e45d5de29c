# Lays out the distribution folder from the build (run by the target distribution):
#   cmake -DDIST=<folder> -DSOURCE=<project> -DDATABASE=<initial database file>
#         -DPROGRAMS=<name,name,...> -DPROGRAM_<name>=<file> ... [-DSETUP=<file>] -P distribution.cmake
# Programs the build does not make yet are left out of setup.xml, so the
# description lists exactly what the folder holds.
cmake_minimum_required(VERSION 3.25)
file(MAKE_DIRECTORY ${DIST}/PROGRAM ${DIST}/DATA ${DIST}/BDE/registry)
string(REPLACE "," ";" programs "${PROGRAMS}")
file(READ ${SOURCE}/data/setup.xml description)
foreach(name kasse awrViewer tillbase)
  if(name IN_LIST programs)
    file(COPY ${PROGRAM_${name}} DESTINATION ${DIST}/PROGRAM)
  else()
    file(REMOVE ${DIST}/PROGRAM/${name})
    string(REGEX REPLACE "[ ]*<[^\n]*\"PROGRAM\\\\${name}\"[^\n]*\n" "" description "${description}")
  endif()
endforeach()
if(DEFINED SETUP)
  file(COPY ${SETUP} DESTINATION ${DIST})
endif()
file(CONFIGURE OUTPUT ${DIST}/setup.xml CONTENT "${description}" @ONLY)

file(COPY ${SOURCE}/data/RIVOD.XML DESTINATION ${DIST}/PROGRAM)
if(EXISTS ${SOURCE}/data/party.xsl)
  file(COPY ${SOURCE}/data/party.xsl DESTINATION ${DIST}/PROGRAM)
endif()
file(GLOB reports ${SOURCE}/data/reports/*.awr)
if(reports)
  file(COPY ${reports} DESTINATION ${DIST}/PROGRAM/reports)
endif()
file(COPY ${SOURCE}/data/BDE/IDAPI32.CFG DESTINATION ${DIST}/BDE)
file(COPY ${SOURCE}/data/BDE/registry/bde.reg DESTINATION ${DIST}/BDE/registry)
file(COPY ${DATABASE} DESTINATION ${DIST}/DATA)

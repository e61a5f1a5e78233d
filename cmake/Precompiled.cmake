# Precompiled headers: parsing Qt, the standard library and GoogleTest is most
# of a unit's compile time (more so under the sanitizers), so the headers that
# nearly every unit includes are compiled once per set of targets whose flags
# agree, and the other targets of the set reuse that one.
# Only headers from outside the tree belong here: a change to one of ours then
# rebuilds no more than it did. -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds
# without them, to check that every unit includes what it uses.

set(QUORVEX_PRECOMPILED_HEADERS
    <QByteArray> <QString> <QStringList> <QList> <QHash> <QSet> <QMap>
    <QObject> <QPointer> <QTimer> <QCoreApplication>
    <QFile> <QFileInfo> <QDir> <QBuffer> <QDateTime>
    <QHostAddress> <QTcpServer> <QTcpSocket> <QSslSocket>
    <algorithm> <array> <cstdint> <cstring> <functional> <limits> <memory>
    <optional> <stdexcept> <utility> <vector>)

set(QUORVEX_PRECOMPILED_TEST_HEADERS ${QUORVEX_PRECOMPILED_HEADERS} <QTemporaryDir> <gtest/gtest.h>)

# The first of Targets compiles the headers, the others reuse them. Interface
# libraries (layers without sources yet) and missing targets are skipped.
function(quorvex_precompile_headers headers)
  set(_owner "")
  foreach(_target ${ARGN})
    if(NOT TARGET ${_target})
      continue()
    endif()
    get_target_property(_type ${_target} TYPE)
    if(_type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    if(_owner STREQUAL "")
      target_precompile_headers(${_target} PRIVATE ${${headers}})
      # Without the header times inside, an unchanged set compiles to the
      # same bytes, so a compiler cache still knows the units that use it.
      if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        target_compile_options(${_target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
      endif()
      set(_owner ${_target})
    else()
      target_precompile_headers(${_target} REUSE_FROM ${_owner})
    endif()
  endforeach()
endfunction()

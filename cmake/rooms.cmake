# Which room may include which: the one table of the house's walls. A room is a folder of
# the tree (vpc/, hosts/, tests/ and bench/ hold one room per sub-folder); its row names the
# rooms its own files include, and nothing more: first those its headers include, which it
# passes on to every room that includes it, then, after PRIVATE, those only its source files
# include. A row names only rooms above it, so the table cannot run in a circle.
#
# From the rows the build works out what each room reaches: its row, and what each room of
# its row passes on. Every target is compiled with one include root that holds links to
# exactly the rooms its room reaches (bbsad_wall_every_target), so a file that includes any
# other room does not compile, in the host's, the DOS and the WebAssembly build alike.
# tests/house holds the rows against the code's includes and compiles, for each room, one
# probe of every room it must not reach.

# Rooms whose files no other room includes come last; the order is the house's, lowest first.
set(BBSAD_ROOMS)

# bbsad_room(<room> [<room its headers include>...] [PRIVATE <room only its sources include>...])
function(bbsad_room room)
  cmake_parse_arguments(PARSE_ARGV 1 row "" "" "PRIVATE")
  set(public ${row_UNPARSED_ARGUMENTS})
  set(private ${row_PRIVATE})
  set(passed ${public})
  set(reached ${public} ${private})
  foreach(used IN LISTS public private)
    if(NOT used IN_LIST BBSAD_ROOMS)
      message(FATAL_ERROR "the row of ${room} in cmake/rooms.cmake names ${used}, "
        "which is not a room above it")
    endif()
    list(APPEND reached ${BBSAD_ROOM_PASSES_${used}})
  endforeach()
  foreach(used IN LISTS public)
    list(APPEND passed ${BBSAD_ROOM_PASSES_${used}})
  endforeach()
  list(REMOVE_DUPLICATES passed)
  list(REMOVE_DUPLICATES reached)
  set(BBSAD_ROOMS ${BBSAD_ROOMS} ${room} PARENT_SCOPE)
  set(BBSAD_ROOM_PUBLIC_${room} ${public} PARENT_SCOPE)
  set(BBSAD_ROOM_PRIVATE_${room} ${private} PARENT_SCOPE)
  set(BBSAD_ROOM_PASSES_${room} ${passed} PARENT_SCOPE)
  # What the room's files reach: its include root's rooms besides its own.
  set(BBSAD_ROOM_USES_${room} ${reached} PARENT_SCOPE)
endfunction()

# The program's interface, the file formats and the character set stand alone.
bbsad_room(pc)
bbsad_room(formats)
bbsad_room(codepage)
# The operating system's few calls that differ between systems, one file a system behind
# each header (os/CMakeLists.txt picks the files).
bbsad_room(os)
# The tools' output files: new temporary names, renamed when complete, removed on a signal.
bbsad_room(files os)
# The program: its modules reach the PC only through its interface.
bbsad_room(palette PRIVATE pc)
bbsad_room(screen pc)
bbsad_room(show pc screen PRIVATE palette)
# The one run-time under the program, on every machine.
bbsad_room(runtime pc)
# The freestanding module replayer.
bbsad_room(replayer formats)
# The virtual PC: its parts, the player kit on them, the machine on both.
bbsad_room(vpc/parts os pc)
# The frame log: what a host showed, written by every host and read by the tests.
bbsad_room(vpc/framelog vpc/parts)
bbsad_room(vpc/kit formats pc vpc/parts PRIVATE os replayer runtime)
bbsad_room(vpc/machine pc runtime vpc/kit vpc/parts)
# The page's machine: the parts with the page's clock, files and the replayer's Sound Blaster.
bbsad_room(vpc/page pc replayer runtime vpc/machine vpc/parts)
# The real-DOS platform: the program's entry, the run-time and the replayer on the machine.
bbsad_room(dos pc PRIVATE replayer runtime show)
# The board reader turns a sysop's files into the program's board block.
bbsad_room(board pc show PRIVATE codepage files formats palette screen)
# Hosts: each presents the machine to one kind of user.
bbsad_room(hosts/audio vpc/kit)
# The door: the show for a board's caller, which bbsad starts on --door.
bbsad_room(hosts/door pc vpc/kit vpc/parts PRIVATE codepage files os show vpc/framelog vpc/machine)
bbsad_room(hosts/terminal pc vpc/parts
           PRIVATE codepage files hosts/audio hosts/door os show vpc/framelog vpc/kit vpc/machine)
bbsad_room(hosts/vga vpc/machine vpc/parts)
bbsad_room(hosts/window hosts/vga vpc/parts PRIVATE files hosts/audio show vpc/framelog vpc/machine)
bbsad_room(hosts/record hosts/vga
           PRIVATE board codepage files hosts/door hosts/terminal show vpc/framelog vpc/kit
           vpc/machine)
# The web page: the program on the page's machine (the virtual PC's parts, the replayer,
# the VGA picture) built for WebAssembly, and the page that bbsad-make writes around it.
bbsad_room(hosts/web board PRIVATE hosts/vga show vpc/framelog vpc/page vpc/parts)
# Tools: the music's generator and bbsad-make, whose preview draws through the terminal.
bbsad_room(tools formats PRIVATE board codepage files hosts/terminal hosts/vga hosts/web os vpc/parts)
# Tests, benchmarks and fuzz targets: what each drives.
bbsad_room(tests/support vpc/machine vpc/parts)
bbsad_room(tests/vpc formats PRIVATE pc tests/support vpc/kit vpc/machine vpc/parts)
bbsad_room(tests/runtime PRIVATE pc runtime tests/support vpc/machine)
bbsad_room(tests/replayer replayer PRIVATE formats tests/vpc vpc/kit)
bbsad_room(tests/program palette show tests/support vpc/machine PRIVATE board pc screen vpc/kit)
bbsad_room(tests/board board PRIVATE screen show tests/program tests/support tests/vpc)
bbsad_room(tests/module PRIVATE formats tools)
bbsad_room(tests/audio PRIVATE hosts/audio)
bbsad_room(tests/terminal hosts/terminal vpc/machine PRIVATE codepage show tests/support vpc/parts)
bbsad_room(tests/vga PRIVATE hosts/vga show tests/support)
bbsad_room(tests/window PRIVATE hosts/vga hosts/window show tests/support)
bbsad_room(tests/record hosts/record PRIVATE board hosts/vga show tests/support tests/terminal)
bbsad_room(tests/door board PRIVATE codepage hosts/door screen show vpc/kit vpc/machine)
bbsad_room(tests/web PRIVATE hosts/vga replayer show vpc/kit vpc/machine)
bbsad_room(tests/look PRIVATE hosts/vga show tests/board tests/program tests/vpc)
bbsad_room(tests/dos PRIVATE dos pc screen show tests/look vpc/kit vpc/parts)
bbsad_room(tests/identity vpc/framelog PRIVATE codepage show tests/board tests/dos tests/support
           tests/terminal)
# The show's frame log and capture, built for Linux and for Windows alike.
bbsad_room(tests/windows PRIVATE show tests/door vpc/framelog vpc/machine)
bbsad_room(tests/house)
bbsad_room(bench/door PRIVATE tests/door)
bbsad_room(bench/kit PRIVATE pc tests/vpc vpc/kit vpc/parts)
bbsad_room(bench/replayer PRIVATE replayer)
bbsad_room(bench/vga PRIVATE hosts/vga)
bbsad_room(bench/terminal PRIVATE hosts/audio hosts/terminal show vpc/machine)
bbsad_room(fuzz board PRIVATE hosts/door hosts/vga replayer)

# bbsad_room_root(<room> <variable>): the include root of <room>, made at configure time: a
# folder of links to the room and its row's rooms and nothing else. Its name carries the
# row, so a changed row gets a fresh root and no stale link survives.
function(bbsad_room_root room variable)
  if(NOT room IN_LIST BBSAD_ROOMS)
    message(FATAL_ERROR "${room} is not a room of the table in cmake/rooms.cmake")
  endif()
  set(rooms ${room} ${BBSAD_ROOM_USES_${room}})
  string(MD5 row "${rooms}")
  string(SUBSTRING ${row} 0 8 row)
  string(REPLACE "/" "_" name ${room})
  set(dir ${CMAKE_BINARY_DIR}/include/${name}-${row})
  foreach(folder IN LISTS rooms)
    if(NOT IS_SYMLINK ${dir}/${folder})
      get_filename_component(parent ${dir}/${folder} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${dir}/${folder} SYMBOLIC)
    endif()
  endforeach()
  set(${variable} ${dir} PARENT_SCOPE)
endfunction()

# bbsad_room_of(<path> <variable>): the room a file of the tree belongs to, by its folder.
function(bbsad_room_of path variable)
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${path})
  if(relative MATCHES "^(vpc|hosts|tests|bench)/([^/]+)/")
    set(${variable} ${CMAKE_MATCH_1}/${CMAKE_MATCH_2} PARENT_SCOPE)
  elseif(relative MATCHES "^([^/.][^/]*)/")
    set(${variable} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    set(${variable} "" PARENT_SCOPE)
  endif()
endfunction()

# Every target that compiles files, in <dir> and the folders under it.
function(bbsad_compiled_targets dir variable)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    bbsad_compiled_targets(${subdirectory} more)
    list(APPEND found ${more})
  endforeach()
  set(${variable} ${found} PARENT_SCOPE)
endfunction()

# bbsad_wall_every_target(): gives every target that compiles files the include root of its
# room, the only root of the tree's headers it gets (libraries export none). A target's room
# is the one its source files are in, all in one room; a target that compiles only generated
# files names its room in its BBSAD_ROOM property. Called once, after every target is made.
function(bbsad_wall_every_target)
  bbsad_compiled_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(room ${target} BBSAD_ROOM)
    if(NOT room)
      get_target_property(sources ${target} SOURCES)
      get_target_property(source_dir ${target} SOURCE_DIR)
      set(rooms)
      foreach(source IN LISTS sources)
        if(source MATCHES "^\\$<" OR source STREQUAL "")
          continue()  # the objects of another target, walled as that target
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
        cmake_path(IS_PREFIX CMAKE_SOURCE_DIR ${path} in_tree)
        cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${path} in_build)
        if(in_tree AND NOT in_build)
          bbsad_room_of(${path} file_room)
          list(APPEND rooms ${file_room})
        endif()
      endforeach()
      list(REMOVE_DUPLICATES rooms)
      list(LENGTH rooms count)
      if(count EQUAL 0)
        continue()  # only other targets' objects
      elseif(count GREATER 1)
        message(FATAL_ERROR "${target} compiles files of several rooms (${rooms}): "
          "give each room's files a target of their own")
      endif()
      set(room ${rooms})
      set_property(TARGET ${target} PROPERTY BBSAD_ROOM ${room})
    endif()
    bbsad_room_root(${room} root)
    set_property(TARGET ${target} APPEND PROPERTY INCLUDE_DIRECTORIES ${root})
    # The first target of a room stands for it in the wall's tests.
    get_property(known GLOBAL PROPERTY BBSAD_ROOM_TARGET_${room} SET)
    if(NOT known)
      set_property(GLOBAL PROPERTY BBSAD_ROOM_TARGET_${room} ${target})
    endif()
  endforeach()
endfunction()

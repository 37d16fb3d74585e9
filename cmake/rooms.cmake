# Which room may include which: the one table of the house's walls. A room is a folder of
# the tree (vpc/, hosts/, tests/ and bench/ hold one room per sub-folder); its row names the
# rooms its files may include besides its own. Every target is compiled through
# bbsad_walled(), with one include root that holds links to exactly its row's rooms, so a
# file that includes any other room does not compile. tests/house checks each forbidden
# edge with a one-line file, and that the includes the code makes form no circle.
#
# A row names every room whose headers the room's files reach, also through another room's
# headers: what the compiler lets through is what the row says.

# Rooms whose files no other room includes come last; the order is the house's, lowest first.
set(BBSAD_ROOMS)

# bbsad_room(<room> [<room it may include>...])
function(bbsad_room room)
  set(BBSAD_ROOMS ${BBSAD_ROOMS} ${room} PARENT_SCOPE)
  set(BBSAD_ROOM_USES_${room} ${ARGN} PARENT_SCOPE)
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
bbsad_room(palette pc)
bbsad_room(screen pc)
bbsad_room(show screen palette pc)
# The one run-time under the program, on both machines.
bbsad_room(runtime pc)
# The freestanding module replayer.
bbsad_room(replayer formats)
# The virtual PC: its parts, the player kit on them, the machine on both.
bbsad_room(vpc/parts pc formats os)
# The frame log: what a host showed, written by every host and read by the tests.
bbsad_room(vpc/framelog vpc/parts pc formats os)
bbsad_room(vpc/kit vpc/parts runtime replayer pc formats os)
bbsad_room(vpc/machine runtime vpc/kit vpc/parts pc formats os)
# The page's machine: the parts with the page's clock, files and the replayer's Sound Blaster.
bbsad_room(vpc/page vpc/parts runtime replayer pc formats os)
# The real-DOS platform: the program's entry, the run-time and the replayer on the machine.
bbsad_room(dos show runtime replayer pc formats)
# The board reader turns a sysop's files into the program's board block.
bbsad_room(board files show screen palette pc formats codepage os)
# Hosts: each presents the machine to one kind of user.
bbsad_room(hosts/audio vpc/kit vpc/parts pc formats os)
# The door: the show for a board's caller, which bbsad starts on --door.
bbsad_room(hosts/door files vpc/framelog vpc/machine runtime vpc/kit vpc/parts show screen palette pc formats codepage os)
bbsad_room(hosts/terminal files vpc/framelog hosts/door hosts/audio vpc/machine runtime vpc/kit vpc/parts show screen palette pc
           formats codepage os)
bbsad_room(hosts/vga vpc/machine runtime vpc/kit vpc/parts pc formats os)
bbsad_room(hosts/window files vpc/framelog hosts/vga hosts/audio vpc/machine runtime vpc/kit vpc/parts show screen
           palette pc formats os)
bbsad_room(hosts/record board files vpc/framelog hosts/door hosts/terminal hosts/vga hosts/audio vpc/machine runtime vpc/kit
           vpc/parts show screen palette pc formats codepage os)
# The web page: the program on the page's machine (the virtual PC's parts, the replayer,
# the VGA picture) built for WebAssembly, and the page that bbsad-make writes around it.
bbsad_room(hosts/web board files vpc/framelog hosts/vga replayer vpc/page vpc/machine runtime vpc/kit vpc/parts
           show screen palette pc formats codepage os)
# Tools: the music's generator and bbsad-make, whose preview draws through the terminal.
bbsad_room(tools board files hosts/web hosts/terminal hosts/vga hosts/audio replayer
           vpc/machine runtime vpc/kit vpc/parts show screen palette pc formats codepage os)
# Tests, benchmarks and fuzz targets: what each drives.
bbsad_room(tests/support vpc/machine runtime vpc/kit vpc/parts pc formats os)
bbsad_room(tests/vpc tests/support vpc/machine runtime vpc/kit vpc/parts pc formats os)
bbsad_room(tests/runtime tests/support vpc/machine runtime vpc/kit vpc/parts pc formats os)
bbsad_room(tests/replayer tests/vpc runtime replayer vpc/kit vpc/parts pc formats os)
bbsad_room(tests/program tests/support board vpc/machine runtime vpc/kit vpc/parts show screen
           palette pc formats codepage os)
bbsad_room(tests/board tests/program tests/vpc tests/support board vpc/machine runtime vpc/kit
           vpc/parts show screen palette pc formats codepage os)
bbsad_room(tests/module tools formats)
bbsad_room(tests/audio hosts/audio vpc/kit vpc/parts pc formats os)
bbsad_room(tests/terminal tests/support hosts/terminal hosts/audio vpc/machine runtime vpc/kit
           vpc/parts show screen palette pc formats codepage os)
bbsad_room(tests/vga tests/support hosts/vga vpc/machine runtime vpc/kit vpc/parts show screen
           palette pc formats os)
bbsad_room(tests/window tests/support hosts/window hosts/vga hosts/audio vpc/machine runtime vpc/kit
           vpc/parts show screen palette pc formats os)
bbsad_room(tests/record board tests/terminal tests/support hosts/record hosts/terminal hosts/vga
           hosts/audio vpc/machine runtime vpc/kit vpc/parts show screen palette pc formats codepage os)
bbsad_room(tests/door hosts/door board vpc/machine runtime vpc/kit vpc/parts show screen palette pc
           formats codepage os)
bbsad_room(tests/web files hosts/record hosts/terminal hosts/vga hosts/audio replayer vpc/machine runtime
           vpc/kit vpc/parts show screen palette pc formats codepage os)
bbsad_room(tests/look tests/board tests/program tests/vpc tests/support board hosts/vga
           vpc/machine runtime vpc/kit vpc/parts show screen palette pc formats codepage os)
bbsad_room(tests/dos tests/look dos vpc/machine runtime vpc/kit vpc/parts show screen palette pc formats os)
bbsad_room(tests/identity tests/terminal tests/board tests/support board vpc/framelog hosts/terminal hosts/audio
           vpc/machine runtime vpc/kit
           vpc/parts show screen palette pc formats codepage os)
bbsad_room(tests/house)
# The show's frame log and capture, built for Linux and for Windows alike.
bbsad_room(tests/windows show vpc/framelog vpc/machine runtime vpc/kit vpc/parts screen palette pc formats os)
bbsad_room(bench/door tests/door hosts/door board vpc/machine runtime vpc/kit vpc/parts show screen
           palette pc formats codepage os)
bbsad_room(bench/kit tests/vpc runtime vpc/kit vpc/parts pc formats os)
bbsad_room(bench/replayer replayer formats)
bbsad_room(bench/vga hosts/vga vpc/machine runtime vpc/kit vpc/parts pc formats os)
bbsad_room(bench/terminal hosts/terminal hosts/audio vpc/machine runtime vpc/kit vpc/parts show
           screen palette pc formats codepage os)
bbsad_room(fuzz board hosts/door hosts/vga replayer vpc/machine runtime vpc/kit vpc/parts show screen palette pc
           formats codepage os)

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

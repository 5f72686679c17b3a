# orvel_targets_under(DIR VAR): the targets defined in DIR and in its subfolders, into VAR. A
# subfolder added from DIR that lies elsewhere (GoogleTest's sources, for the cross build) is left
# out: its targets are not the project's.
function(orvel_targets_under dir var)
  get_property(found DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    cmake_path(IS_PREFIX dir "${sub}" inside)
    if(inside)
      orvel_targets_under("${sub}" more)
      list(APPEND found ${more})
    endif()
  endforeach()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

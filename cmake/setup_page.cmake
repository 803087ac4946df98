# tessarine_build_setup_page(OUT_FOLDER): a target `tessarine_setup_page`
# that builds the setup page from page/ with its own build tool into the build
# tree, again whenever one of the page's sources changes; OUT_FOLDER receives
# the folder that then holds index.html and its assets.
#
# The program's own build makes the page itself, so it can neither ship a
# page older than its sources nor, for want of one, some other page. Only the
# npm packages come from outside: tools/setup.sh installs them.
function(tessarine_build_setup_page out_folder)
  set(page_root ${PROJECT_SOURCE_DIR}/page)
  set(how_to_fix "Run tools/setup.sh --packages-only (it installs Node.js packages with `npm ci` in page/), then configure again.")
  find_program(TESSARINE_NPM npm)
  if(NOT TESSARINE_NPM)
    message(FATAL_ERROR "The setup page is built with npm (Node.js 20.19 or later), which is not installed. ${how_to_fix}")
  endif()
  # npm ci writes this file last, so its presence means a complete install.
  if(NOT EXISTS ${page_root}/node_modules/.package-lock.json)
    message(FATAL_ERROR "The setup page's npm packages are not installed in ${page_root}/node_modules. ${how_to_fix}")
  endif()

  file(GLOB_RECURSE page_sources CONFIGURE_DEPENDS ${page_root}/src/*)
  list(APPEND page_sources ${page_root}/index.html ${page_root}/vite.config.js
       ${page_root}/package.json ${page_root}/package-lock.json)
  set(folder ${CMAKE_BINARY_DIR}/setup-page)
  # NOTE: the build goes into the build tree, never page/dist, so that two
  # build trees building at once do not write the same folder.
  add_custom_command(
    OUTPUT ${folder}/index.html
    COMMAND ${TESSARINE_NPM} run --silent build -- --outDir ${folder} --emptyOutDir --logLevel warn
    DEPENDS ${page_sources}
    WORKING_DIRECTORY ${page_root}
    COMMENT "Building the setup page"
    VERBATIM)
  add_custom_target(tessarine_setup_page DEPENDS ${folder}/index.html)
  set(${out_folder} ${folder} PARENT_SCOPE)
endfunction()

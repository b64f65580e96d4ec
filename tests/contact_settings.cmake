# A contact value that the installer's console cannot show stops the
# configure, and the message names the setting and the character.
function(add_refused_contact_test name setting value expected)
  add_test(NAME refused_contact_${name}
    COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${CMAKE_CURRENT_BINARY_DIR}/refused_contact/${name}
      -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER} "-D${setting}=${value}")
  set_tests_properties(refused_contact_${name} PROPERTIES PASS_REGULAR_EXPRESSION "${expected}")
endfunction()

add_refused_contact_test(not_on_the_console INSTALL_CONTACT_NAME "Assistenza €"
  "INSTALL_CONTACT_NAME: \"€\" \\(EURO SIGN\\) is not in code page 850")
add_refused_contact_test(not_in_windows INSTALL_CONTACT_NAME "Yıldız"
  "INSTALL_CONTACT_NAME: \"ı\" \\(LATIN SMALL LETTER DOTLESS I\\) is not in code page 1252")
add_refused_contact_test(control_character INSTALL_CONTACT_PHONE "02\t1234567"
  "INSTALL_CONTACT_PHONE: holds a control character")

# Contact values that the installer's console cannot show stop the configure,
# and the message names each refused setting and its character. One configure
# for all three kinds of fault, since each costs a compiler check.
add_test(NAME refused_contact_settings
  COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${CMAKE_CURRENT_BINARY_DIR}/refused_contact
    -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
    "-DINSTALL_CONTACT_NAME=Assistenza €"
    "-DINSTALL_CONTACT_EMAIL=yıldız@example.com.tr"
    "-DINSTALL_CONTACT_PHONE=02\t1234567"
    "-DINSTALL_CONTACT_HOURS=lun-ven 9-13")
set_tests_properties(refused_contact_settings PROPERTIES PASS_REGULAR_EXPRESSION
  "INSTALL_CONTACT_NAME: \"€\" \\(EURO SIGN\\) is not in code page 850[^\n]*
INSTALL_CONTACT_EMAIL: \"ı\" \\(LATIN SMALL LETTER DOTLESS I\\) is not in code page 1252[^\n]*
INSTALL_CONTACT_PHONE: holds a control character[^\n]*
CMake Error")

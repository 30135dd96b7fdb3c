# Every view of the QML module is checked by qmllint in the default build: a warning (an unknown
# property of a typed controller, an unqualified name, a type mismatch) fails it. The levels of the
# checks are in src/ui/.qmllint.ini. Qt makes the lint target of the module; this puts it in `all`.
if(TARGET Qt6::qmllint)
  add_custom_target(ostrelin_qml_lint ALL)
  add_dependencies(ostrelin_qml_lint ostrelin_app_qmllint)
  # qmllint reads the module's folder in the build tree: it runs once the library has copied the
  # views and written their types there.
  add_dependencies(ostrelin_app_qmllint ostrelin_app)
endif()

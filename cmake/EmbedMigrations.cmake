# cmake -DOUT=FILE -DDIR=FOLDER -P EmbedMigrations.cmake
# Writes the numbered migrations (FOLDER/*.sql) into a source file, in name
# order, so the server carries its schema with it and needs no folder
# beside it.
file(GLOB SOURCES ${DIR}/*.sql)
list(SORT SOURCES)
set(body "// Made by cmake/EmbedMigrations.cmake from src/server/migrations/.\n#include \"server/migrations.h\"\n\nconst std::vector<Migration>& Migrations() {\n  static const std::vector<Migration> list = {\n")
foreach(source ${SOURCES})
  get_filename_component(name ${source} NAME)
  file(READ ${source} sql)
  string(APPEND body "      {\"${name}\", R\"myupo_sql(${sql})myupo_sql\"},\n")
endforeach()
string(APPEND body "  };\n  return list;\n}\n")
# Written only when changed, so an unchanged schema rebuilds nothing.
file(WRITE ${OUT}.new "${body}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)

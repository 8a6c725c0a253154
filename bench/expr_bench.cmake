# expr_bench measures the evaluator against Lua (luaL_loadstring + lua_pcall).
if(TARGET expr_bench)
  target_include_directories(expr_bench PRIVATE /usr/include/lua5.4)
  target_link_libraries(expr_bench PRIVATE lua5.4)
endif()

// scene library

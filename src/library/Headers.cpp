// The precompiled header that every module starts from is made with this file (cmake/Warnings.cmake).

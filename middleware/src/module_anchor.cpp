// Object for the module targets; the component code comes from its core library.

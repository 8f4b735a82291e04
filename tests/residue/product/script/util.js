// util

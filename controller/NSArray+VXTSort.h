// Orders reading pairs (name, value) by their names, ignoring letter case.
#import <Foundation/Foundation.h>

@interface NSArray (VXTSort)
// The case-insensitive comparison of the two lists' first elements (-1, 0,
// 1); a list without a first element compares as the same as any other.
- (int)compare:(NSArray *)other;
@end

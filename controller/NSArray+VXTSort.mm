#import "NSArray+VXTSort.h"

@implementation NSArray (VXTSort)

- (int)compare:(NSArray *)other {
    // objectAtIndex: would raise on an empty list, and nothing here catches.
    if ([self count] == 0 || [other count] == 0) return NSOrderedSame;
    NSString *mine = [self objectAtIndex:0];
    NSString *theirs = [other objectAtIndex:0];
    return (int)[mine compare:theirs options:NSCaseInsensitiveSearch];
}

@end

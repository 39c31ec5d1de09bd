"""One table of Jet dialect cases, run through '/rest/sqlselect' on the embedded database
and (registered again by CTest with a PostgreSQL cluster) on a database server: each
case gives the same column classes, rows and total on both. Names in any letter case,
[Order Details], #dates#, & and +, IIf, Nz, Switch, Choose, Format, the date, text and
number functions, TOP, LIKE, True/False, aliases, sub-queries and joins."""
import json
import unittest
from urllib.parse import urlencode

from servicecase import ServiceCase

# (fldNames, tblNames, where, orderBy, [fldClasses, rows of the first page of 3, total])
CASES = [
    ('Count(*)', '[Order Details]', '', '',
     '[["integer"], [[2155]], 2155]'),
    ('companyname, CUSTOMERS.country', 'CUSTOMERS', "customerid='alfki'", '',
     '[["string", "string"], [["Alfreds Futterkiste", "Germany"]], 1]'),
    ('Count(*)', 'Orders', 'OrderDate >= #1/1/1998#', '',
     '[["integer"], [[270]], 270]'),
    ('Count(*)', 'Orders', 'OrderDate Between #7/1/1996# And #7/31/1996#', '',
     '[["integer"], [[22]], 22]'),
    ("FirstName & ' ' & LastName, FirstName + ' ' + LastName", 'Employees', 'EmployeeID=1', '',
     '[["string", "string"], [["Nancy Davolio", "Nancy Davolio"]], 1]'),
    ("Region & 'x', Region + 'x', 'a' & 3 & 'b'", 'Customers', "CustomerID='ALFKI'", '',
     '[["string", "string", "string"], [["x", "", "a3b"]], 1]'),
    ("IIf(UnitPrice > 50, 'dear', 'cheap'), IIf(Discontinued, 'gone', 'sold')", 'Products', 'ProductID IN (5, 38)', '',
     '[["string", "string"], [["cheap", "gone"], ["dear", "sold"]], 2]'),
    ("Nz(Region, 'none'), Nz(Region)", 'Customers', "CustomerID='ALFKI'", '',
     '[["string", "string"], [["none", ""]], 1]'),
    ("Year(OrderDate), Month(OrderDate), Day(OrderDate), Weekday(OrderDate), DatePart('q', OrderDate), DatePart('y', OrderDate)", 'Orders', 'OrderID=10248', '',
     '[["integer", "integer", "integer", "integer", "integer", "integer"], [[1996, 7, 4, 5, 3, 186]], 1]'),
    ("Year(DateAdd('d', 30, OrderDate)), Month(DateAdd('m', 6, OrderDate)), Day(DateAdd('ww', 1, OrderDate)), DateDiff('d', OrderDate, ShippedDate), DateDiff('m', OrderDate, #1/1/1998#), DateDiff('yyyy', OrderDate, #1/1/1998#)", 'Orders', 'OrderID=10248', '',
     '[["integer", "integer", "integer", "integer", "integer", "integer"], [[1996, 1, 11, 12, 18, 2]], 1]'),
    ('Left(CompanyName,5), Right(CompanyName,3), Mid(CompanyName,2,3), Mid(CompanyName,9), Len(CompanyName)', 'Customers', "CustomerID='ALFKI'", '',
     '[["string", "string", "string", "string", "integer"], [["Alfre", "ste", "lfr", "Futterkiste", 19]], 1]'),
    ("UCase(CompanyName), LCase(CompanyName), Trim('  a  '), LTrim('  a'), RTrim('a  '), InStr(CompanyName,'F'), InStr(3, CompanyName, 'e'), Replace(CompanyName, 'e', 'E')", 'Customers', "CustomerID='ALFKI'", '',
     '[["string", "string", "string", "string", "string", "integer", "integer", "string"], [["ALFREDS FUTTERKISTE", "alfreds futterkiste", "a", "a", "a", 3, 5, "AlfrEds FuttErkistE"]], 1]'),
    ("Space(2) & 'x', String(3, '*'), StrReverse('abc'), Chr(65), Asc('A')", 'Customers', "CustomerID='ALFKI'", '',
     '[["string", "string", "string", "string", "integer"], [["  x", "***", "cba", "A", 65]], 1]'),
    ('TOP 3 ProductName', 'Products', '', 'UnitPrice DESC',
     '[["string"], [["Côte de Blaye"], ["Thüringer Rostbratwurst"], ["Mishi Kobe Niku"]], 77]'),
    ('Count(*)', 'Customers', "CompanyName LIKE 'a%'", '',
     '[["integer"], [[4]], 4]'),
    ('Count(*)', 'Customers', "CompanyName LIKE '%\\%'", '',
     '[["integer"], [[0]], 0]'),
    ('Count(*)', 'Products', 'Discontinued = True', '',
     '[["integer"], [[8]], 8]'),
    ('Count(*)', 'Products', 'NOT Discontinued', '',
     '[["integer"], [[69]], 69]'),
    ('Count(*)', 'Products', 'Discontinued = -1', '',
     '[["integer"], [[8]], 8]'),
    ('True, False, 1 = 1, 1 = 2', 'Products', 'ProductID=1', '',
     '[["boolean", "boolean", "boolean", "boolean"], [["True", "False", "True", "False"]], 1]'),
    ('Count(*)', 'Customers', "Country = 'GERMANY'", '',
     '[["integer"], [[11]], 11]'),
    ('CompanyName', 'Customers', "Left(CompanyName, 3) = 'alf'", '',
     '[["string"], [["Alfreds Futterkiste"]], 1]'),
    ('ContactTitle', 'Customers', '', 'ContactTitle DESC',
     '[["string"], [["Sales Representative"], ["Sales Representative"], ["Sales Representative"]], 91]'),
    ('City', 'Customers', "City < 'b'", '',
     '[["string"], [["Aachen"], ["Albuquerque"], ["Anchorage"]], 3]'),
    ('17 \\ 5, 17 Mod 5, 7 / 2, 2 ^ 10, -3 Mod 2', 'Products', 'ProductID=1', '',
     '[["integer", "integer", "numeric", "numeric", "integer"], [[3, 2, 3.5, 1024, -1]], 1]'),
    ('DISTINCT Country', 'Customers', "Country LIKE 'S%'", '',
     '[["string"], [["Spain"], ["Sweden"], ["Switzerland"]], 9]'),
    ('CompanyName', 'Customers', "CustomerID IN (SELECT CustomerID FROM Orders WHERE ShipCountry='Norway')", '',
     '[["string"], [["Santé Gourmet"]], 1]'),
    ('o.OrderID, c.CompanyName, e.LastName', '(Orders o INNER JOIN Customers c ON o.CustomerID = c.CustomerID) INNER JOIN Employees e ON o.EmployeeID = e.EmployeeID', 'o.OrderID < 10250', '',
     '[["integer", "string", "string"], [[10248, "Wilman Kala", "Buchanan"], [10249, "Tradição Hipermercados", "Suyama"]], 2]'),
    ("Format(OrderDate, 'Short Date'), Format(OrderDate, 'Long Date'), Format(OrderDate, 'Medium Date'), Format(OrderDate, 'General Date')", 'Orders', 'OrderID=10248', '',
     '[["string", "string", "string", "string"], [["7/4/1996", "Thursday, July 4, 1996", "04-Jul-96", "7/4/1996"]], 1]'),
    ("Format(Freight, 'Currency'), Format(Freight, 'Fixed'), Format(Freight, 'Standard'), Format(Freight, 'Percent'), Format(Freight, 'General Number')", 'Orders', 'OrderID=10248', '',
     '[["string", "string", "string", "string", "string"], [["$32.38", "32.38", "32.38", "3238.00%", "32.38"]], 1]'),
    ("Format(Freight, '#,##0.00'), Format(Freight, '0.0'), Format(Freight, '0'), Format(1234567.891, '#,##0.00'), Format(-3.5, '0.00')", 'Orders', 'OrderID=10248', '',
     '[["string", "string", "string", "string", "string"], [["32.38", "32.4", "32", "1,234,567.89", "-3.50"]], 1]'),
    ("Format(OrderDate, 'dd/mm/yy'), Format(OrderDate, 'ddd mmm d yyyy'), Format(OrderDate, 'dddd'), Format(OrderDate, 'q'), Format(#7/4/1996 13:05:09#, 'hh:nn:ss AM/PM'), Format(#7/4/1996 13:05:09#, 'h:n:s')", 'Orders', 'OrderID=10248', '',
     '[["string", "string", "string", "string", "string", "string"], [["04/07/96", "Thu Jul 4 1996", "Thursday", "3", "01:05:09 PM", "13:5:9"]], 1]'),
    ("Format(OrderDate), Format(Freight), Format('abc'), Format(OrderDate, 'Long Time'), Format(OrderDate, 'Short Time')", 'Orders', 'OrderID=10248', '',
     '[["string", "string", "string", "string", "string"], [["1996-07-04 00:00:00", "32.38", "abc", "12:00:00 AM", "00:00"]], 1]'),
    ('Count(*) AS Total', 'Orders', '', 'Total',
     '[["integer"], [[830]], 830]'),
    ('OrderID, Freight AS [Ship Cost]', 'Orders', 'OrderID < 10250', '[Ship Cost] DESC',
     '[["integer", "money"], [[10248, 32.38], [10249, 11.61]], 2]'),
    ('Expr1000', '(SELECT Count(*) FROM Orders)', '', '',
     '[["integer"], [[830]], 1]'),
    ("CStr(OrderID), CLng(Freight), CInt(2.5), CInt(3.5), CDbl('3.5')", 'Orders', 'OrderID=10248', '',
     '[["string", "integer", "integer", "integer", "numeric"], [["10248", 32, 2, 4, 3.5]], 1]'),
    ('Count(*)', 'Orders', 'ShippedDate Is Null', '',
     '[["integer"], [[21]], 21]'),
    ('Count(*)', 'Orders', 'Freight Between 10 And 20', '',
     '[["integer"], [[91]], 91]'),
    ('Abs(-3), Sgn(-4), Round(2.5), Round(3.5)', 'Products', 'ProductID=1', '',
     '[["integer", "integer", "numeric", "numeric"], [[3, -1, 2, 4]], 1]'),
    ('CategoryName, Picture', 'Categories', 'CategoryID=1', '',
     '[["string", "blob"], [["Beverages", "<img src=\\"/images/blob.png\\" />"]], 1]'),
    ('Discontinued, UnitPrice, QuantityPerUnit', 'Products', 'ProductID=5', '',
     '[["boolean", "money", "string"], [["True", 21.35, "36 boxes"]], 1]'),
    ('Discount', '[Order Details]', 'OrderID=10250', '',
     '[["numeric"], [[0], [0.150000005960464], [0.150000005960464]], 3]'),
    ('OrderID, Count(*)', '[Order Details]', 'OrderID < 10252 GROUP BY OrderID HAVING Count(*) > 2', '',
     '[["integer", "integer"], [[10248, 3], [10250, 3], [10251, 3]], 3]'),
    ('CompanyName', 'Customers', 'CustomerID = ANY (SELECT CustomerID FROM Orders WHERE Freight > 800)', '',
     '[["string"], [["Queen Cozinha"], ["QUICK-Stop"], ["Save-a-lot Markets"]], 3]'),
    ('N', '(SELECT ProductName AS N FROM Products WHERE ProductID < 4 UNION SELECT CompanyName FROM Shippers)', '', '',
     '[["string"], [["Aniseed Syrup"], ["Chai"], ["Chang"]], 6]'),
    # Saved queries as row sources: views made from their Jet texts on both backends,
    # a view over a view among them.
    ('*', '[Order Subtotals]', '', 'OrderID',
     '[["integer", "money"], [[10248, 440], [10249, 1863.4], [10250, 1552.6]], 830]'),
    ('CategoryName, ProductName', '[sales by category]', "CategoryName = 'dairy products'", 'ProductName',
     '[["string", "string"], [["Dairy Products", "Camembert Pierrot"], ["Dairy Products", "Fløtemysost"], ["Dairy Products", "Geitost"]], 10]'),
    ('*', '[Ten Most Expensive Products]', '', 'UnitPrice DESC',
     '[["string", "money"], [["Côte de Blaye", 263.5], ["Thüringer Rostbratwurst", 123.79], ["Mishi Kobe Niku", 97]], 10]'),
    ("Switch(UnitPrice < 10, 'low', UnitPrice < 50, 'mid', True, 'high'), Choose(2, 'a', 'b', 'c')", 'Products', 'ProductID IN (24, 1, 38)', '',
     '[["string", "string"], [["high", "b"], ["low", "b"], ["mid", "b"]], 3]'),
    # Currency as Access keeps it: a Currency times a Single is a Currency (192.5 * 0.85
    # is 163.625, not 163.62500458955765), which CCur(.../100)*100 rounds half to even
    # (163.62); a Double added to a Currency becomes one first. The sums of Northwind's
    # invoices are then Access's, to the cent, on both backends.
    ('UnitPrice * Quantity * (1 - Discount), CCur(UnitPrice * Quantity * (1 - Discount) / 100) * 100',
     '[Order Details]', 'OrderID = 10264 AND ProductID = 41', '',
     '[["money", "money"], [[163.625, 163.62]], 1]'),
    ('CCur(1.63625), CCur(1.63635), CCur(-1.63625), Freight + 0.00004, Freight + 0.00016', 'Orders', 'OrderID = 10248', '',
     '[["money", "money", "money", "money", "money"], [[1.6362, 1.6364, -1.6362, 32.38, 32.3802]], 1]'),
    ('Sum(ExtendedPrice), Count(*)', 'Invoices', '', '',
     '[["money", "integer"], [[1265793, 2155]], 2155]'),
    ('Sum(Subtotal)', '[Order Subtotals]', '', '',
     '[["money"], [[1265793]], 830]'),
]


class DialectCases(ServiceCase):
    def test_every_case_gives_the_same_page(self):
        for fields, table, where, order, expected in CASES:
            target = "/rest/sqlselect?" + urlencode(
                {"fldNames": fields, "tblNames": table, "where": where, "orderBy": order,
                 "rp": 3})
            with self.subTest(fields=fields, table=table, where=where, order=order):
                page = json.loads(self.json_text(self.get(target), target))
                got = json.dumps([page["fldClasses"], page["rows"], page["total"]],
                                 ensure_ascii=False)
                self.assertEqual(got, expected)
        self.assert_still_served()


if __name__ == "__main__":
    unittest.main()
